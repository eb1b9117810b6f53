/*
 * Carries out script commands by playing the part of the IDE towards the loaded library. Do takes
 * one verb, updates the simulated host where the IDE would have changed its own state, calls the
 * matching entry point and reports through sink_. Commands that need no library come first; the
 * others pass a check that one is loaded and has not been shut down. The calls that can change
 * files are followed by ReportHandedBack, which reads the named files again.
 */
#include "IdeDriver.h"

#include <cstdlib>

namespace idehost {
namespace {

// Null and empty text stay distinguishable in the report: null is printed bare, an empty text as a
// pair of quotes.
std::string Quoted(const char* s) {
  return s ? "\"" + std::string(s) + "\"" : "null";
}

// The whole text must be a number: strtol stops at the x of 12x, so *end is not the terminator and
// the text is refused. On failure v keeps its value, which lets callers set a default first.
bool ParseInt(const std::string& s, int& v) {
  if (s.empty())
    return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || n < -2147483647L - 1 || n > 2147483647L)
    return false;
  v = static_cast<int>(n);
  return true;
}

// After CDelShutDown only these may be called: the session is gone.
bool AllowedAfterShutDown(const std::string& verb) {
  return verb == "testsession" || verb == "getfile" || verb == "getfiles" || verb == "gettest";
}

constexpr int kMaxListed = 100000;  // getfiles stops here whatever the library says

}  // namespace

const std::vector<IdeDriver::Verb>& IdeDriver::Verbs() {
  // Built once on first use and never changed, so the pointers that FindVerb gives out stay valid.
  // A new command needs a row here and a branch in Do, which otherwise reports it as unknown.
  static const std::vector<Verb> verbs = {
      {"load", 1, 1, "load DLL            load ZEZirovo.dll (all twenty entry points)"},
      {"unload", 0, 0, "unload              free the library"},
      {"project", 1, 1, "project FILE.dpr    open a Delphi project in the IDE"},
      {"files", 0, 0, "files               list the project's units and forms"},
      {"trace", 1, 1, "trace on|off        report each host operation the library calls"},
      {"echo", 0, 1, "echo TEXT           print a line"},
      {"host", 2, 2,
       "host nulls on|off   texts come back as null pointers (a careless IDE)\n"
       "  host extra N        counts claim N files more than the project has"},
      {"opening", 0, 0, "opening             CDelDadorerOpening"},
      {"opened", 0, 0, "opened              CDelDadorerOpened (the IDE opened the project)"},
      {"change", 0, 0, "change              CDelDadorerChange"},
      {"closing", 0, 0, "closing             CDelDadorerClosing (the IDE closes the project)"},
      {"open", 0, 1, "open [N]            CDelOpenDadorer with useBinding N (default 1)"},
      {"create", 0, 0, "create              CDelCreateDadorer"},
      {"close", 0, 0, "close               CDelCloseDadorer"},
      {"checkin", 0, 0, "checkin             CDelCheckIn"},
      {"checkout", 0, 0, "checkout            CDelCheckOut"},
      {"select", 0, 0, "select              CDelSelectSubproject"},
      {"corvid", 0, 0, "corvid              CDelCorvid"},
      {"add", 1, 1, "add FILE            the IDE added FILE: CDelAddToDadorer"},
      {"remove", 1, 1, "remove FILE         the IDE removed FILE: CDelRemovedFromDadorer"},
      {"fileopening", 1, 1, "fileopening FILE    CDelFileOpening"},
      {"fileopened", 1, 1, "fileopened FILE     CDelFileOpened"},
      {"fileclosing", 1, 1, "fileclosing FILE    CDelFileClosing"},
      {"shutdown", 0, 0, "shutdown            CDelShutDown"},
      {"testsession", 0, 0, "testsession         CDelTestExistenceOfSession"},
      {"getfile", 1, 1, "getfile N           GetFile(N)"},
      {"getfiles", 0, 0,
       "getfiles            GetFile(1), GetFile(2), ... up to the first empty text"},
      {"gettest", 0, 0, "gettest             GetFileTest"},
  };
  return verbs;
}

const IdeDriver::Verb* IdeDriver::FindVerb(const std::string& name) {
  for (const Verb& v : Verbs())
    if (name == v.name)
      return &v;
  return nullptr;
}

IdeDriver::~IdeDriver() {
  lib_.Unload();
}

bool IdeDriver::LoadLibrary(const std::string& path) {
  std::string error;
  std::string full = FullPathOf(path);
  // On failure shutDown_ is left as it was; only a successful load starts a fresh session and
  // lifts the refusal that follows a shutdown.
  if (!lib_.Load(full, error)) {
    sink_("  error: " + error);
    return false;
  }
  shutDown_ = false;
  sink_("  loaded " + full);
  return true;
}

bool IdeDriver::OpenProject(const std::string& path) {
  ProjectFiles files;
  std::string error;
  // Reads into a local first, so a project that cannot be loaded leaves the one already open in
  // the host untouched.
  if (!LoadProjectFile(path, files, error)) {
    sink_("  error: " + error);
    return false;
  }
  sink_("  " + files.kind + " " + files.name + ": " + files.projectFile + ", " +
        std::to_string(files.units.size()) + " units, " + std::to_string(files.forms.size()) +
        " forms");
  for (const std::string& w : files.warnings)
    sink_("  warning: " + w);
  // The move comes after the messages, which still read files. The event file is set after it
  // because its path is taken from the host's new project.
  host_.SetProject(std::move(files));
  host_.SetEventFile(host_.Project().projectFile);
  return true;
}

bool IdeDriver::NeedLibrary(const std::string& verb) {
  if (!lib_.Loaded()) {
    sink_("  error: no library loaded");
    return false;
  }
  return true;
}

// Shows every name the library handed back, then reads each named file of
// the project again from disk, as the IDE reloads a file that changed.
void IdeDriver::ReportHandedBack() {
  // The names are taken out of the host once and kept here, since two passes need them: first all
  // are listed, then the files are read again. An empty name is shown in the list but has nothing
  // to reload.
  std::vector<std::string> names = host_.TakeHandedBack();
  for (const std::string& f : names)
    sink_("  handed back: " + f);
  for (const std::string& f : names) {
    if (f.empty())
      continue;
    std::vector<std::string> paths = FileViews::Resolve(host_.Project(), f);
    if (paths.empty())
      sink_("  not reloaded: " + f + " (no file of the project)");
    for (const std::string& p : paths)
      sink_("  reloaded " + p + ": " + FileViews::Describe(views_.Reload(p)));
  }
}

std::string IdeDriver::EventPath(const std::string& arg, const std::string& baseFolder) const {
  // Files named in events are relative to the open project, as in the IDE; the base folder counts
  // only while no project is open. With C:\p\App.dpr open, Unit2.pas means C:\p\Unit2.pas.
  std::string folder = host_.HasProject() ? FolderOf(host_.Project().projectFile) : baseFolder;
  return CombinePath(folder, arg);
}

// Returns false when a command is wrong or could not be carried out, and true once it ran,
// whatever the library answered.
bool IdeDriver::Do(const std::string& verb, const std::vector<std::string>& args,
                   const std::string& baseFolder) {
  const std::string arg = args.empty() ? std::string() : args[0];
  if (verb == "echo") {
    sink_(arg);
    return true;
  }
  if (verb == "load")
    return LoadLibrary(CombinePath(baseFolder, arg));
  if (verb == "unload") {
    lib_.Unload();
    sink_("  unloaded");
    return true;
  }
  if (verb == "project")
    return OpenProject(CombinePath(baseFolder, arg));
  if (verb == "trace") {
    // The tracer captures this, which is sound because the host that holds it is a member of this
    // object. A null function turns tracing off.
    if (arg == "on")
      host_.SetTracer([this](const std::string& l) { sink_("  " + l); });
    else if (arg == "off")
      host_.SetTracer(nullptr);
    else {
      sink_("  error: trace on or trace off");
      return false;
    }
    return true;
  }
  if (verb == "host") {
    int n = 0;
    // Both arguments must be present, as the table's row for host demands. ParseInt stands before
    // the range test so that n is compared only after it was read.
    if (args[0] == "nulls" && (args[1] == "on" || args[1] == "off")) {
      host_.SetNullTexts(args[1] == "on");
    } else if (args[0] == "extra" && ParseInt(args[1], n) && n >= 0 && n <= 1000000) {
      host_.SetExtraCount(n);
    } else {
      sink_("  error: host nulls on|off, or host extra N");
      return false;
    }
    sink_("  host " + args[0] + " " + args[1]);
    return true;
  }
  if (verb == "files") {
    const ProjectFiles& p = host_.Project();
    // Units and forms are numbered from 0 here, whereas getfiles counts from 1.
    for (size_t i = 0; i < p.units.size(); ++i)
      sink_("  unit " + std::to_string(i) + ": " + p.units[i]);
    for (size_t i = 0; i < p.forms.size(); ++i)
      sink_("  form " + std::to_string(i) + ": " + p.forms[i]);
    return true;
  }

  if (!NeedLibrary(verb))
    return false;
  // A refusal returns true: it is a reported outcome of the script, not an error in the command.
  if (shutDown_ && !AllowedAfterShutDown(verb)) {
    sink_("  refused: the library has been shut down (load it again first)");
    return true;
  }
  const ZezirovoEntryPoints& e = lib_.Entry();
  IdeHost* host = &host_;

  if (verb == "testsession") {
    sink_("  CDelTestExistenceOfSession -> " + std::to_string(e.CDelTestExistenceOfSession()));
  } else if (verb == "gettest") {
    sink_("  GetFileTest -> " + Quoted(e.GetFileTest()));
  } else if (verb == "getfile") {
    int n = 0;
    if (!ParseInt(arg, n)) {
      sink_("  error: getfile needs a number");
      return false;
    }
    sink_("  GetFile(" + std::to_string(n) + ") -> " + Quoted(e.GetFile(n)));
  } else if (verb == "getfiles") {
    // Stops at the first null or empty text, so n is one past the last file: with texts for 1 and
    // 2 and nothing for 3, the count printed is 2. At the limit n ends as 100001 and the count is
    // 100000.
    int n = 1;
    for (; n <= kMaxListed; ++n) {
      const char* f = e.GetFile(n);
      if (!f || !*f)
        break;
      sink_("  GetFile(" + std::to_string(n) + ") -> " + Quoted(f));
    }
    sink_("  " + std::to_string(n - 1) + " files");
  } else if (verb == "opening") {
    e.CDelDadorerOpening(host);
    sink_("  CDelDadorerOpening done");
  } else if (verb == "opened") {
    host_.SetEventFile(host_.Project().projectFile);
    e.CDelDadorerOpened(host);
    sink_("  CDelDadorerOpened done");
  } else if (verb == "change") {
    e.CDelDadorerChange(host);
    sink_("  CDelDadorerChange done");
  } else if (verb == "closing") {
    // Earlier file events leave their own path as the event file, so it is pointed back at the
    // project before the library is told of the closing.
    host_.SetEventFile(host_.Project().projectFile);
    int r = e.CDelDadorerClosing(host);
    // Reported before the result line and also after a veto, since the library may have handed
    // back names in either case.
    ReportHandedBack();
    sink_("  CDelDadorerClosing -> " + std::to_string(r) + (r == -1 ? " (close vetoed)" : ""));
  } else if (verb == "open") {
    // The default stays in force when no argument is given; an argument that is not a number ends
    // the command before the library is called.
    int n = 1;
    if (!args.empty() && !ParseInt(arg, n)) {
      sink_("  error: open needs a number");
      return false;
    }
    e.CDelOpenDadorer(host, n);
    sink_("  CDelOpenDadorer(" + std::to_string(n) + ") done");
  } else if (verb == "create") {
    e.CDelCreateDadorer(host);
    sink_("  CDelCreateDadorer done");
  } else if (verb == "close") {
    e.CDelCloseDadorer();
    sink_("  CDelCloseDadorer done");
  } else if (verb == "checkin") {
    e.CDelCheckIn(host);
    // Taken right after the call, so that the names are listed under the command that caused them
    // and not under a later one.
    ReportHandedBack();
    sink_("  CDelCheckIn done");
  } else if (verb == "checkout") {
    int r = e.CDelCheckOut(host);
    ReportHandedBack();
    sink_("  CDelCheckOut -> " + std::to_string(r));
  } else if (verb == "select") {
    e.CDelSelectSubproject();
    sink_("  CDelSelectSubproject done");
  } else if (verb == "corvid") {
    e.CDelCorvid(host);
    sink_("  CDelCorvid done");
  } else if (verb == "add") {
    std::string path = EventPath(arg, baseFolder);
    host_.AddFile(path);  // the IDE lists the file before it tells the expert
    host_.SetEventFile(path);
    e.CDelAddToDadorer(host);
    sink_("  CDelAddToDadorer(" + path + ") done");
  } else if (verb == "remove") {
    std::string path = EventPath(arg, baseFolder);
    // The list is changed before the call, so a library that asks for the files during it no
    // longer finds this one; the event file still tells it which one went.
    host_.RemoveFile(path);
    host_.SetEventFile(path);
    e.CDelRemovedFromDadorer(host);
    sink_("  CDelRemovedFromDadorer(" + path + ") done");
  } else if (verb == "fileopening" || verb == "fileopened" || verb == "fileclosing") {
    std::string path = EventPath(arg, baseFolder);
    host_.SetEventFile(path);
    // The three events differ only in the entry point called. This choice of name and the choice
    // of function below must keep the same order, or the report names the wrong call.
    const char* name = verb == "fileopening"  ? "CDelFileOpening"
                       : verb == "fileopened" ? "CDelFileOpened"
                                              : "CDelFileClosing";
    (verb == "fileopening"  ? e.CDelFileOpening
     : verb == "fileopened" ? e.CDelFileOpened
                            : e.CDelFileClosing)(host);
    sink_(std::string("  ") + name + "(" + path + ") done");
  } else if (verb == "shutdown") {
    e.CDelShutDown();
    // The library stays loaded after this, so the few verbs named in AllowedAfterShutDown can
    // still be tried; the others are refused until the next load.
    shutDown_ = true;
    sink_("  CDelShutDown done");
  } else {
    sink_("  error: unknown command " + verb);
    return false;
  }
  return true;
}

}  // namespace idehost
