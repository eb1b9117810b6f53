// Templates the dialog tests build their own windows from.
#pragma once

#define IDD_TEST_LIST_HOST   9101
#define IDC_TEST_LIST        9102
#define IDD_TEST_NODATA_LIST_HOST 9103
#define IDD_TEST_PAGE_ONE    9111
#define IDD_TEST_PAGE_TWO    9112
#define IDC_TEST_PAGE_EDIT   9113
#define IDS_TEST_SHEET_TITLE 9121
