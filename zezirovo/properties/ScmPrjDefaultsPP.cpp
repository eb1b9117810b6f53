/*
 * Edits the version counts and options of a new project. LoadPage copies the sheet's settings
 * record into the page's members, DoDataExchange moves them to the controls and back, and
 * StorePage writes them to the record, which therefore stays unchanged until the pages are stored.
 * Each count has two radio buttons and an edit: 0 goes with the Maximum button, any other count
 * with the limited one.
 */
#include "properties/ScmPrjDefaultsPP.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "framework/DataExchange.h"
#include "properties/DadorerSettings.h"
#include "properties/ScmDadorerPS.h"
#include "res/properties_res.h"

namespace {

// Button positions within each radio group, as the radio exchange reads and sets them.
constexpr int kMaximum = 0;
constexpr int kLimited = 1;

// The count edit of a text as an unsigned number, refused with the prompt
// the numeric exchange gives everywhere.
void ExchangeCount(fw::DataExchange& dx, int id, uint32_t& value) {
  fw::Dialog& page = dx.Owner();
  if (!dx.Saving()) {
    page.SetItemText(id, std::to_string(value));
    return;
  }
  std::string text = page.GetItemText(id);
  // Only spaces are trimmed: " 12 " gives 12, while an empty text, "-1" or "1.5" fails the digit
  // test below. That test comes before strtoull, which would accept a sign.
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number. 4294967296 raises no error there and is caught by the 32-bit comparison instead.
  errno = 0;
  unsigned long long number = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE || number > 0xFFFFFFFFull)
    dx.Fail(id, "Please enter a positive integer.");
  value = static_cast<uint32_t>(number);
}

}  // namespace

ScmPrjDefaultsPP::ScmPrjDefaultsPP() : ScmPropertyPage(IDD_PRJ_DEFAULTS_PAGE) {}

ScmDadorerPS* ScmPrjDefaultsPP::DadorerSheet() const {
  // The cast is unchecked, so this page may only be added to a ScmDadorerPS.
  return static_cast<ScmDadorerPS*>(GetSheet());
}

void ScmPrjDefaultsPP::LoadPage() {
  ScmDadorerPS* sheet = DadorerSheet();
  if (!sheet || !sheet->m_pSettings)
    return;
  const DadorerSettings& settings = *sheet->m_pSettings;
  m_nMaxASCIIDepth = settings.m_nMaxASCIIDepth;
  m_nMaxBinaryDepth = settings.m_nMaxBinaryDepth;
  // With the record's defaults, 0 and 10, the delta count starts as Maximum and the omega count as
  // limited to 10.
  m_nDeltaChoice = m_nMaxASCIIDepth != 0 ? kLimited : kMaximum;
  m_nOmegaChoice = m_nMaxBinaryDepth != 0 ? kLimited : kMaximum;
  m_bWorkingFileTimeStampAtCheckOut = settings.m_bWorkingFileTimeStampAtCheckOut;
  m_bUseMail = settings.m_bUseMail;
  m_bUseKeywordExpansion = settings.m_bUseKeywordExpansion;
  m_bUseCompression = settings.m_bUseCompression;
}

void ScmPrjDefaultsPP::StorePage() {
  ScmDadorerPS* sheet = DadorerSheet();
  if (!sheet || !sheet->m_pSettings)
    return;
  DadorerSettings& settings = *sheet->m_pSettings;
  settings.m_nMaxASCIIDepth = m_nMaxASCIIDepth;
  settings.m_nMaxBinaryDepth = m_nMaxBinaryDepth;
  settings.m_bWorkingFileTimeStampAtCheckOut = m_bWorkingFileTimeStampAtCheckOut;
  settings.m_bUseMail = m_bUseMail;
  settings.m_bUseKeywordExpansion = m_bUseKeywordExpansion;
  settings.m_bUseCompression = m_bUseCompression;
}

bool ScmPrjDefaultsPP::OnInitDialog() {
  // The largest count is no limit at all, and is shown so.
  if (m_nMaxASCIIDepth == kMaxVersions)
    m_nMaxASCIIDepth = 0;
  if (m_nMaxBinaryDepth == kMaxVersions)
    m_nMaxBinaryDepth = 0;
  // Worked out again because a count of 32767, which LoadPage took as limited, has just become 0.
  m_nDeltaChoice = m_nMaxASCIIDepth != 0 ? kLimited : kMaximum;
  m_nOmegaChoice = m_nMaxBinaryDepth != 0 ? kLimited : kMaximum;

  SendItemMessage(IDC_DEFAULTS_DELTA_COUNT, EM_LIMITTEXT, 5);  // the digits of 32767
  SendItemMessage(IDC_DEFAULTS_OMEGA_COUNT, EM_LIMITTEXT, 5);
  EnableItem(IDC_DEFAULTS_DELTA_COUNT, m_nDeltaChoice == kLimited);
  EnableItem(IDC_DEFAULTS_OMEGA_COUNT, m_nOmegaChoice == kLimited);

  // Runs after the edits were enabled by choice, so that a PVCS vault ends with the whole group
  // disabled.
  ScmDadorerPS* sheet = DadorerSheet();
  if (sheet && sheet->m_bPvcsVault) {
    // The PVCS vault keeps versions its own way.
    for (int id :
         {IDC_DEFAULTS_VERSIONS_GROUP, IDC_DEFAULTS_DELTA_LABEL, IDC_DEFAULTS_OMEGA_LABEL,
          IDC_DEFAULTS_DELTA_MAXIMUM, IDC_DEFAULTS_DELTA_LIMITED, IDC_DEFAULTS_DELTA_COUNT,
          IDC_DEFAULTS_OMEGA_MAXIMUM, IDC_DEFAULTS_OMEGA_LIMITED, IDC_DEFAULTS_OMEGA_COUNT})
      EnableItem(id, false);
  }
  UpdateData(false);
  return true;
}

void ScmPrjDefaultsPP::DoDataExchange(fw::DataExchange& dx) {
  // The radio buttons go first: when saving, the choices read here decide whether an edit is reset
  // to 0 before its count is read.
  dx.Radio(IDC_DEFAULTS_DELTA_MAXIMUM, m_nDeltaChoice);
  dx.Radio(IDC_DEFAULTS_OMEGA_MAXIMUM, m_nOmegaChoice);
  // Maximum always stores 0, whatever the edit held.
  if (m_nDeltaChoice != kLimited)
    SetItemText(IDC_DEFAULTS_DELTA_COUNT, "0");
  if (m_nOmegaChoice != kLimited)
    SetItemText(IDC_DEFAULTS_OMEGA_COUNT, "0");
  ExchangeCount(dx, IDC_DEFAULTS_DELTA_COUNT, m_nMaxASCIIDepth);
  ExchangeCount(dx, IDC_DEFAULTS_OMEGA_COUNT, m_nMaxBinaryDepth);
  dx.Check(IDC_DEFAULTS_TIME_STAMP, m_bWorkingFileTimeStampAtCheckOut);
  dx.Check(IDC_DEFAULTS_USE_MAIL, m_bUseMail);
  dx.Check(IDC_DEFAULTS_KEYWORDS, m_bUseKeywordExpansion);
  dx.Check(IDC_DEFAULTS_COMPRESSION, m_bUseCompression);
  if (!dx.Saving())
    return;
  // Checked for a limited count only, since the 0 of Maximum would fail. The edit's five digits
  // still let 99999 through, so the upper bound is needed too.
  if (m_nDeltaChoice == kLimited && (m_nMaxASCIIDepth < 1 || m_nMaxASCIIDepth > kMaxVersions))
    dx.Fail(IDC_DEFAULTS_DELTA_COUNT,
            "Maximum number of delta versions must be between 1 and 32767.");
  if (m_nOmegaChoice == kLimited && (m_nMaxBinaryDepth < 1 || m_nMaxBinaryDepth > kMaxVersions))
    dx.Fail(IDC_DEFAULTS_OMEGA_COUNT,
            "Maximum number of omega versions must be between 1 and 32767.");
}

bool ScmPrjDefaultsPP::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDC_DEFAULTS_DELTA_LIMITED:
    case IDC_DEFAULTS_OMEGA_LIMITED:
    case IDC_DEFAULTS_DELTA_MAXIMUM:
    case IDC_DEFAULTS_OMEGA_MAXIMUM: {
      if (code != BN_CLICKED)
        return true;
      bool delta = id == IDC_DEFAULTS_DELTA_LIMITED || id == IDC_DEFAULTS_DELTA_MAXIMUM;
      bool limited = id == IDC_DEFAULTS_DELTA_LIMITED || id == IDC_DEFAULTS_OMEGA_LIMITED;
      int edit = delta ? IDC_DEFAULTS_DELTA_COUNT : IDC_DEFAULTS_OMEGA_COUNT;
      EnableItem(edit, limited);
      // Replaces the 0 that Maximum leaves in the edit, which the range check in the UpdateData
      // below would refuse; 1 is the lowest count it accepts.
      if (limited)
        SetItemText(edit, "1");
      // Saves at once, so the members follow the click; for Maximum, the exchange also puts 0 into
      // the edit just disabled.
      UpdateData(true);
      MarkModified();
      return true;
    }
    case IDC_DEFAULTS_DELTA_COUNT:
    case IDC_DEFAULTS_OMEGA_COUNT:
      if (code == EN_CHANGE)
        MarkModified();
      return true;
    case IDC_DEFAULTS_USE_MAIL:
      if (code == BN_CLICKED)
        MarkModified();
      return true;
    default:
      return ScmPropertyPage::OnCommand(id, code, control);
  }
}
