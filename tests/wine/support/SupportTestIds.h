/*
 * Gives four test resource ids distinct numbers, 900 to 903.
 */
#pragma once
#define IDS_TEST_TITLE  900
#define IDS_TEST_LABEL  901
#define IDS_TEST_FILTER 902
#define IDS_TEST_PROMPT 903
