#include "fileops/Lookups.h"

#include <windows.h>

#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "session/Globals.h"
#include "session/Session.h"
#include "session/WorkstationLauncher.h"

namespace {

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
