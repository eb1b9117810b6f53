// An IDE host for the tests: answers from plain fields, can answer null where
// a careless host would, and records which operations the library called.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "zezirovo/IdeHost.h"

// Lifetime belongs to the test that declares the host, not to reference counting: AddRef and
// Release return a constant and delete nothing.
class TestHost : public IdeHost {
 public:
  // Answers. An absent optional text is answered with a null pointer.
  HWND parent = nullptr;
  // The default is a present but empty text, so it is answered with "" and not with null. Assign
  // std::nullopt to get the null answer.
  std::optional<std::string> projectFile = std::string();
  std::optional<std::string> eventFile = std::string();
  std::vector<std::optional<std::string>> primary;
  std::vector<std::optional<std::string>> secondary;
  // When set, the counts reported instead of the vectors' sizes.
  std::optional<int> primaryCount;
  // A count above the real size makes the library ask for entries that do not exist; Item answers
  // those with null.
  std::optional<int> secondaryCount;

  // What the library did.
  std::vector<std::string> calls;
  // Names passed to NotifyFileChanged, in order. A null name is stored as empty text, so the two
  // look the same here.
  std::vector<std::string> handedBack;

  int CountOf(const std::string& op) const {
    int n = 0;
    for (const auto& c : calls)
      n += (c == op);
    return n;
  }

  HRESULT __stdcall QueryInterface(REFIID riid, void** out) override {
    if (!out)
      return E_POINTER;
    // Only IUnknown is offered. For any other interface the out pointer is cleared before the
    // error is returned, as COM requires.
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }

  void __stdcall NotifyFileChanged(int, const char* fileName) override {
    calls.push_back("NotifyFileChanged");
    handedBack.push_back(fileName ? fileName : "");
  }
  HWND __stdcall ParentWindow(int) override {
    calls.push_back("ParentWindow");
    return parent;
  }
  const char* __stdcall PrimaryFileName(int, int index) override {
    calls.push_back("PrimaryFileName");
    return Item(primary, index);
  }
  const char* __stdcall SecondaryFileName(int, int index) override {
    calls.push_back("SecondaryFileName");
    return Item(secondary, index);
  }
  const char* __stdcall DadorerFileName(int) override {
    calls.push_back("DadorerFileName");
    // The pointer leads into the field itself, so it holds only until the field is changed or the
    // host is destroyed. The same goes for the other names.
    return projectFile ? projectFile->c_str() : nullptr;
  }
  int __stdcall PrimaryFileCount(int) override {
    calls.push_back("PrimaryFileCount");
    return primaryCount ? *primaryCount : static_cast<int>(primary.size());
  }
  int __stdcall SecondaryFileCount(int) override {
    calls.push_back("SecondaryFileCount");
    return secondaryCount ? *secondaryCount : static_cast<int>(secondary.size());
  }
  void __stdcall Reserved1() override { calls.push_back("Reserved1"); }
  const char* __stdcall EventFileName() override {
    calls.push_back("EventFileName");
    return eventFile ? eventFile->c_str() : nullptr;
  }

 private:
  static const char* Item(const std::vector<std::optional<std::string>>& items, int index) {
    // The range is checked before the entry is touched. An index outside it and an absent entry
    // both give null, while an empty text gives "".
    if (index < 0 || static_cast<size_t>(index) >= items.size() ||
        !items[static_cast<size_t>(index)])
      return nullptr;
    return items[static_cast<size_t>(index)]->c_str();
  }
};
