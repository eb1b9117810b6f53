// The workstation's main window: the subproject tree on the left, the files
// of the selected subproject on the right (listed on a worker thread), a
// status line below; the menu's commands on the selected files.
#pragma once

#include <windows.h>

#include <dadorer/Dadorer.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileRows.h"

class WorkstationWindow {
 public:
  WorkstationWindow();
  ~WorkstationWindow();
  WorkstationWindow(const WorkstationWindow&) = delete;
  WorkstationWindow& operator=(const WorkstationWindow&) = delete;

  static bool RegisterWindowClass(HINSTANCE instance);
  // Makes the window (not shown yet); false when it could not be made.
  bool Create(HINSTANCE instance);
  HWND Handle() const { return m_hWnd; }

  // Opens the project a locator names and lists its root. The project open
  // until now stays open when the new one cannot be opened or nobody logs on.
  bool Open(const std::string& locator);
  const std::string& Locator() const { return m_locator; }
  ScmDadorer* Project() const { return m_project.get(); }
  ScmUser* User() const { return m_user; }

  // The subproject whose files are listed; selects it in the tree (and
  // lists it).
  ScmSubproject* SelectedSubproject() const { return m_selected; }
  bool SelectSubproject(ScmSubproject* subproject);
  void SetFilter(FileFilter filter);
  void SetShowBelow(bool below);
  // Sorts by a column; the same column again turns the order around.
  void SortBy(int column);

  // True from a listing's start until its rows are in the list with their
  // last check-ins; FilesListed() once the rows and their states are in it
  // (the last check-ins follow).
  bool Listing() const { return m_listing; }
  bool FilesListed() const { return m_filesListed; }
  // Reads the project again (what other users did) and lists the files.
  void Refresh();
  // The rows in the list, in the order shown.
  std::vector<FileRow> ShownRows() const;
  // The texts of a shown row's columns.
  std::vector<std::string> RowTexts(int row) const;
  // Selects the shown rows with these names (and no others).
  void SelectFiles(const std::vector<std::string>& names);
  std::vector<FileRow> SelectedRows() const;
  std::string StatusText() const;
  // The program's own window ends the message loop when it closes.
  void QuitOnDestroy() { m_quitOnDestroy = true; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnCreate();
  void Layout(int width, int height);
  void OnCommand(int id);
  LRESULT OnNotify(NMHDR* header);
  void OnInitMenu(HMENU menu);
  void OnListed(unsigned generation);
  void OnDetails(unsigned generation, bool done);
  void FillTree();
  void StartListing();
  void JoinWorker();
  void ApplyView();
  void SetStatus(const std::string& text);
  // The counts of the list, the user, and whether the listing goes on.
  void UpdateStatus();
  void UpdateTitle();
  void CloseProject();
  void ChooseProjectFile();
  void ChooseServerProject();
  void RunFileCommand(int id);
  void ShowHistory();
  void ShowUsers();
  void ShowAudit();
  void ShowSetsAndLabels();

  HWND m_hWnd = nullptr, m_tree = nullptr, m_list = nullptr, m_status = nullptr;
  std::string m_locator;
  std::unique_ptr<ScmDadorer> m_project;
  ScmUser* m_user = nullptr;
  ScmSubproject* m_selected = nullptr;
  FileFilter m_filter = FileFilter::All;
  bool m_showBelow = false;
  int m_sortColumn = kColName;
  bool m_sortAscending = true;

  std::vector<FileRow> m_rows;
  std::vector<size_t> m_shown;
  std::vector<std::string> m_reselect;

  std::thread m_worker;
  std::atomic<bool> m_listing{false};
  bool m_filesListed = false;
  std::atomic<bool> m_cancel{false};
  struct LastCheckIn {
    size_t index;
    std::string user;
    std::int64_t time;
    std::string comment;
  };
  std::vector<LastCheckIn> m_details;
  unsigned m_generation = 0;
  std::mutex m_resultMutex;
  std::vector<FileRow> m_result;
  std::string m_resultError;
  unsigned m_resultGeneration = 0;
  DWORD m_listStarted = 0;
  bool m_quitOnDestroy = false;
};
