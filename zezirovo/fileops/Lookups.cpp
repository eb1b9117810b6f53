#include "fileops/Lookups.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "session/Globals.h"
#include "session/Session.h"
#include "session/WorkstationLauncher.h"

namespace {

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    size_t n = std::strlen(tail);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(text[text.size() - n + i]);
        unsigned char b = static_cast<unsigned char>(tail[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

std::string WithBackslash(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '\\')
        return folder;
    return folder + '\\';
}

// Lower case in the ANSI code page, as the system compares paths.
std::string LowerAnsi(std::string text)
{
    if (!text.empty())
        CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

} // namespace

std::string SubprojectFolderKey(const std::string& folder, bool addBackslash)
{
    return LowerAnsi(ShortPathOf(addBackslash ? WithBackslash(folder) : folder));
}

void RememberSubprojectFolder(Session* session, ScmSubproject* subproject)
{
    if (!session || !subproject)
        return;
    session->SubprojectByFolder[SubprojectFolderKey(subproject->WorkingDir(), false)] = subproject;
}

ScmSubproject* SearchSubprojectTree(Session* session, ScmSubproject* subproject,
                                    const std::string& folder)
{
    if (!session || !subproject)
        return nullptr;
    std::string f = SubprojectFolderKey(folder, true);
    std::string w = SubprojectFolderKey(subproject->WorkingDir(), false);
    session->SubprojectByFolder[w] = subproject;
    if (f == w)
        return subproject;
    auto cached = session->SubprojectByFolder.find(f);
    if (cached != session->SubprojectByFolder.end())
        return cached->second;
    for (ScmSubproject* child = subproject->FirstChildSubproject(); child;
         child = subproject->NextChildSubproject()) {
        if (ScmSubproject* found = SearchSubprojectTree(session, child, f))
            return found;
    }
    return nullptr;
}

ScmSubproject* FindSubprojectForFolder(Session* session, ScmDadorer* dadorer,
                                       const std::string& folder)
{
    if (folder.empty() || !session || !dadorer)
        return nullptr;
    ScmSubproject* root = nullptr;
    {
        // The listing worker may be inside the project library right now.
        fw::LockGuard guard(SessionLock);
        try {
            root = dadorer->RootSubproject(&ProductNotify);
        } catch (...) {
            fw::DiscardCurrentException();
            return nullptr;
        }
    }
    if (!root)
        return nullptr;
    return SearchSubprojectTree(session, root, ShortPathOf(WithBackslash(folder)));
}

ScmFile* FindDadorerFile(Session* session, const std::string& path)
{
    if (!session)
        return nullptr;
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return nullptr;
    ScmSubproject* subproject = FindSubprojectForFolder(session, session->m_pDadorer,
                                                        path.substr(0, slash));
    if (!subproject)
        return nullptr;
    return subproject->FindFile(path, 0);
}

bool IsExcluded(const std::string& excludeList, const std::string& path)
{
    // An empty path names no file; without this guard it would be "found"
    // at the start of every non-empty list.
    if (path.empty())
        return false;
    if (excludeList.find(path) != std::string::npos)
        return true;
    std::string stem = path;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        std::string pattern = "*" + path.substr(dot);
        if (excludeList.find(pattern) != std::string::npos)
            return true;
        stem = path.substr(0, dot);
        if (stem.empty())
            return false;
    }
    return excludeList.find(stem) != std::string::npos;
}

std::string CompanionFile(const std::string& name)
{
    if (EndsWithNoCase(name, "dfm"))
        return name.substr(0, name.size() - 3) + "pas";
    if (EndsWithNoCase(name, "pas"))
        return name.substr(0, name.size() - 3) + "dfm";
    return std::string();
}
