// Handles: small non-owning references to objects that their project owns.
// A handle is valid while the project (ScmDadorer) that owns the object lives;
// ScmDadorerH refers to a project owned elsewhere (e.g. by the session).
#pragma once

#include <cstddef>

class ScmDadorer;
class ScmSubproject;
class ScmUser;

template <class T>
class ScmHandle {
 public:
  ScmHandle() = default;
  ScmHandle(T* object) : m_p(object) {}  // NOLINT: converts from a pointer
  ScmHandle(const ScmHandle&) = default;
  ScmHandle& operator=(const ScmHandle&) = default;
  ScmHandle& operator=(T* object) {
    m_p = object;
    return *this;
  }
  ~ScmHandle() = default;

  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  operator T*() const { return m_p; }  // NOLINT
  T* Get() const { return m_p; }
  bool IsNull() const { return m_p == nullptr; }

 private:
  T* m_p = nullptr;
};

using ScmDadorerH = ScmHandle<ScmDadorer>;
using ScmSubprojectH = ScmHandle<ScmSubproject>;
using ScmUserH = ScmHandle<ScmUser>;
