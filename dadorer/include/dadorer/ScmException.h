// The exception the project library throws. It is thrown by pointer
// (`throw new ScmException(...)`, normally through ThrowScmException) and the
// catcher owns it: it reads ErrorString and IsReported, then calls Release.
//
//   try { file->CheckInFile(...); }
//   catch (ScmException* e) {
//     if (!e->IsReported()) ShowStopBox(e->ErrorString());
//     e->Release();
//   }
#pragma once

#include <string>

// Error codes carried by ScmException::ErrorCode. 0 is a plain failure.
enum ScmErrorCode : int {
  kScmErrGeneral = 0,
  kScmErrNotMember = 1,            // Login: the name is not a member of the project
  kScmErrBadPassword = 2,          // Login: wrong password
  kScmErrLockedByOther = 3,        // the file's lock is held by another user
  kScmErrNotLocked = 4,            // the operation needs a lock the user does not hold
  kScmErrDuplicate = 5,            // a name that must be unique is taken
  kScmErrNotFound = 6,             // a file, revision, user or subproject does not exist
  kScmErrInvalidArgument = 7,      // a name, path or value is not acceptable
  kScmErrNotAProject = 8,          // the file is not a project file, or it is damaged
  kScmErrBusy = 9,                 // the project stayed locked by other processes
  kScmErrIo = 10,                  // reading or writing a file failed
  kScmErrUnchanged = 11,           // check-in of content equal to the tip
  kScmErrUnavailable = 12,         // the operation is not available in this build
  kScmErrWorkingFileChanged = 13,  // check-out would overwrite unrevisioned work
  kScmErrCancelled = 14,           // the user cancelled a prompt
  kScmErrAccessDenied = 15,        // the acting user may not do this
  kScmErrRemoved = 16,             // the file was removed from the project
  kScmErrNewerSchema = 17,         // the project was written by a newer version
  kScmErrNewerRevision = 18,       // check-in over revisions newer than the working file's base
};

class ScmException {
 public:
  // code: an ScmErrorCode; text: the message shown to the user; detail: an
  // extra number (an operating-system or SQLite error code, or 0);
  // reported: non-zero when the message has been shown to the user already.
  ScmException(int code, const std::string& text, long detail = 0, int reported = 0);

  ScmException(const ScmException&) = delete;
  ScmException& operator=(const ScmException&) = delete;

  const std::string& ErrorString() const { return m_strError; }
  int ErrorCode() const { return m_nCode; }
  long Detail() const { return m_nDetail; }
  bool IsReported() const { return m_bReported; }
  void SetReported(bool reported) { m_bReported = reported; }

  // Frees the exception. The catcher calls it exactly once.
  void Release();

 private:
  ~ScmException() = default;  // only Release frees it

  int m_nCode;
  std::string m_strError;
  long m_nDetail;
  bool m_bReported;
};

// Throws `new ScmException(code, text, detail, reported)`.
[[noreturn]] void ThrowScmException(int code, const std::string& text, long detail = 0,
                                    int reported = 0);
