/*
 * Turns the text of a Delphi project source into the list of files that belong to it, in two
 * stages. ParseDpr runs a Parser over a Lexer: the lexer cuts the text into tokens, and the parser
 * reads the header and one unit list, then stops, leaving the program's code unread.
 * ResolveProject takes that result and builds full paths with the string helpers at the end,
 * asking about the disk only through the exists callback. Bad input travels as an Error token up
 * to Fail, which turns it into the result's message.
 */
#include "DprParser.h"

#include <cctype>
#include <cstdlib>

namespace idehost {
namespace {

enum class Tok { Ident, String, Symbol, BraceComment, OtherComment, End, Error };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, string value, symbol, or comment body
  int line = 1;
};

// The cast to unsigned char is needed because the character functions are undefined for negative
// values, which bytes above 127 have where char is signed.
bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Pascal ignores case in keywords, so the parser lowers a word before comparing it; the token
// itself keeps the spelling of the source for names.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return std::string(s.substr(b, e - b));
}

// Cuts the source into tokens on demand. It holds only a view, so the text must outlive the lexer,
// while tokens own copies of their text. Whatever moves pos_ over a line break must also raise
// line_, or later messages name the wrong line.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {
    // Left in place, the mark would be read as the first token or as part of it, and the header
    // check would reject a good file.
    if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF")
      pos_ = 3;  // UTF-8 mark
  }

  Token Next() {
    SkipBlanks();
    Token t;
    // Taken after the blanks and before the token is read, so a comment that runs over several
    // lines carries the line on which it opens.
    t.line = line_;
    // A fresh token has the kind End, and pos_ does not move, so asking again at the end of the
    // text gives End again.
    if (pos_ >= s_.size())
      return t;
    char c = s_[pos_];
    if (c == '{')
      return Comment(t, "}", 1, Tok::BraceComment);
    if (c == '(' && Peek(1) == '*')
      return Comment(t, "*)", 2, Tok::OtherComment);
    if (c == '/' && Peek(1) == '/') {
      size_t e = s_.find('\n', pos_);
      if (e == std::string_view::npos)
        e = s_.size();
      t.kind = Tok::OtherComment;
      t.text = std::string(s_.substr(pos_ + 2, e - pos_ - 2));
      // Stops on the line break instead of behind it, so that SkipBlanks counts it.
      pos_ = e;
      return t;
    }
    if (IsIdentStart(c) || (c == '&' && IsIdentStart(Peek(1)))) {
      size_t b = c == '&' ? pos_ + 1 : pos_;  // &begin: a keyword used as a name
      pos_ = b;
      while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
        ++pos_;
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(b, pos_ - b));
      return t;
    }
    if (c == '\'' || c == '#')
      return String(t);
    // Symbols are single characters, so := arrives as two tokens. That is enough here: the parser
    // looks only for dots, commas, semicolons and parentheses.
    t.kind = Tok::Symbol;
    t.text = std::string(1, c);
    ++pos_;
    return t;
  }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) {
      if (s_[pos_] == '\n')
        ++line_;
      ++pos_;
    }
  }

  void CountLines(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (s_[i] == '\n')
        ++line_;
  }

  Token Comment(Token t, std::string_view close, size_t open, Tok kind) {
    // The search starts behind the opening mark, so the star in (*) cannot serve both to open and
    // to close. The first closing mark ends the comment; comments do not nest.
    size_t e = s_.find(close, pos_ + open);
    if (e == std::string_view::npos) {
      t.kind = Tok::Error;
      t.text = "the comment opened here is never closed";
      pos_ = s_.size();
      return t;
    }
    t.kind = kind;
    t.text = std::string(s_.substr(pos_ + open, e - pos_ - open));
    CountLines(pos_, e);
    pos_ = e + close.size();
    return t;
  }

  // 'text' with '' for a quote, joined with #65 or #$41 character codes.
  Token String(Token t) {
    // Quoted pieces and character codes are joined until something else follows. For 'It''s'#33
    // the doubled quote adds one quote, the single quote after s ends the piece, and #33 adds an
    // exclamation mark, giving It's! as the text.
    t.kind = Tok::String;
    for (;;) {
      if (Peek(0) == '\'') {
        ++pos_;
        for (;;) {
          // A Pascal string cannot cross a line. Stopping here keeps a forgotten quote from
          // swallowing the following units, and the message names the line where the text began.
          if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') {
            t.kind = Tok::Error;
            t.text = "the quoted text is not closed on its line";
            return t;
          }
          if (s_[pos_] == '\'') {
            if (Peek(1) == '\'') {
              t.text += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          t.text += s_[pos_++];
        }
      } else if (Peek(0) == '#') {
        ++pos_;
        int base = 10;
        if (Peek(0) == '$') {
          base = 16;
          ++pos_;
        }
        size_t b = pos_;
        // Hexadecimal digits count only after a dollar sign: #$41 gives 4 * 16 + 1 = 65, the
        // letter A, while #65 reaches the same value in base 10.
        while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_])) &&
               (base == 16 || std::isdigit(static_cast<unsigned char>(s_[pos_]))))
          ++pos_;
        long code = b == pos_
                        ? -1
                        : std::strtol(std::string(s_.substr(b, pos_ - b)).c_str(), nullptr, base);
        // No digits at all gives -1, and a number too long for strtol is held at its largest
        // value, so both fail this range check along with #0.
        if (code < 1 || code > 255) {
          t.kind = Tok::Error;
          t.text = "a character code in the quoted text is not valid";
          return t;
        }
        t.text += static_cast<char>(code);
      } else {
        return t;
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
};

// {Form1} or {DataModule1: TDataModule}; anything else is an ordinary remark.
bool ParseFormComment(const std::string& body, std::string& name, std::string& type) {
  std::string b = Trim(body);
  // Compiler directives such as {$R *.res} have the same braces as form comments and reach this
  // point as ordinary bodies; the dollar sign tells them apart.
  if (b.empty() || b[0] == '$')
    return false;
  size_t colon = b.find(':');
  // Without a colon, find returns npos and substr takes the whole body, so Form1 gives a name and
  // an empty type. With a colon, both sides must be identifiers, which keeps a remark like {note:
  // see below} from passing as a form.
  std::string n = Trim(b.substr(0, colon));
  std::string ty = colon == std::string::npos ? "" : Trim(b.substr(colon + 1));
  auto isIdent = [](const std::string& s) {
    if (s.empty() || !IsIdentStart(s[0]))
      return false;
    for (char c : s)
      if (!IsIdentChar(c))
        return false;
    return true;
  };
  if (!isIdent(n) || (colon != std::string::npos && !isIdent(ty)))
    return false;
  // The outputs are written only on success, so the caller can try several comments in turn on the
  // same entry.
  name = n;
  type = ty;
  return true;
}

// Recursive reading with one token of lookahead. The helpers return false after Fail has stored
// the message in out_, and Run then hands out_ back. Neither the lexer's position nor out_ is
// reset, so a parser serves for one Run.
class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) {}

  DprSource Run() {
    Token t = Significant();
    if (t.kind == Tok::Error)
      return Fail(t.line, t.text);
    std::string kw = t.kind == Tok::Ident ? Lower(t.text) : "";
    if (kw != "program" && kw != "library" && kw != "package")
      return Fail(t.line, "a Delphi project starts with program, library or package");
    out_.kind = kw;
    if (!DottedName(out_.name, "the project name"))
      return out_;
    t = TakePending();
    // The names in the list are of no interest and are skipped up to the closing parenthesis; End
    // must be tested here, since the lexer would return it without limit.
    if (t.kind == Tok::Symbol && t.text == "(") {  // program Name(Input, Output);
      do {
        t = Significant();
        if (t.kind == Tok::Error)
          return Fail(t.line, t.text);
        if (t.kind == Tok::End)
          return Fail(t.line, "the header's parameter list is not closed");
      } while (!(t.kind == Tok::Symbol && t.text == ")"));
      t = Significant();
    }
    if (!(t.kind == Tok::Symbol && t.text == ";"))
      return Fail(t.line, "';' expected after the project name");

    // A package may have requires clauses before its contains clause, hence the loop; a program or
    // library leaves it on the first pass.
    for (;;) {
      t = Significant();
      if (t.kind == Tok::Error)
        return Fail(t.line, t.text);
      std::string word = t.kind == Tok::Ident ? Lower(t.text) : "";
      if (out_.kind == "package" && word == "requires") {
        if (!SkipClause())
          return out_;
        continue;
      }
      // The keyword depends on the kind of project: uses in a package is not a unit list and ends
      // the search. Having no list at all is valid and gives a result with no entries.
      bool clause = out_.kind == "package" ? word == "contains" : word == "uses";
      if (!clause)
        break;  // no (further) unit list: the rest is code
      if (!Entries())
        return out_;
      break;
    }
    out_.ok = true;
    return out_;
  }

 private:
  // Entries and warnings gathered before the error stay in the result, so a caller must look at ok
  // before using them.
  DprSource Fail(int line, const std::string& what) {
    out_.ok = false;
    out_.error = "line " + std::to_string(line) + ": " + what;
    return out_;
  }

  // Next token that is not a comment; brace comments are remembered so that
  // the entry parser can see a form comment.
  Token Significant() {
    for (;;) {
      Token t = lex_.Next();
      if (t.kind == Tok::BraceComment) {
        lastBrace_.push_back(t.text);
        continue;
      }
      if (t.kind == Tok::OtherComment)
        continue;
      return t;
    }
  }

  bool DottedName(std::string& name, const char* what) {
    Token t = Significant();
    if (t.kind == Tok::Error)
      return Fail(t.line, t.text), false;
    if (t.kind != Tok::Ident)
      return Fail(t.line, std::string(what) + " expected"), false;
    name = t.text;
    // Whether the name goes on is known only after reading one token more. For Vcl.Forms; the loop
    // joins the two parts and is left holding the semicolon, which TakePending later gives to the
    // caller.
    pending_ = Significant();
    while (pending_.kind == Tok::Symbol && pending_.text == ".") {
      Token part = Significant();
      if (part.kind != Tok::Ident)
        return Fail(part.line, std::string(what) + " is incomplete after '.'"), false;
      name += "." + part.text;
      pending_ = Significant();
    }
    havePending_ = true;
    return true;
  }

  Token TakePending() {
    if (havePending_) {
      havePending_ = false;
      return pending_;
    }
    return Significant();
  }

  // Package names in this clause are other packages, not files of the project, so tokens are
  // dropped up to the semicolon.
  bool SkipClause() {
    for (;;) {
      Token t = TakePending();
      if (t.kind == Tok::Error)
        return Fail(t.line, t.text), false;
      if (t.kind == Tok::End)
        return Fail(t.line, "the requires clause is not closed by ';'"), false;
      if (t.kind == Tok::Symbol && t.text == ";")
        return true;
    }
  }

  bool Entries() {
    for (;;) {
      DprEntry e;
      Token first = Significant();
      lastBrace_.clear();  // remarks before the name belong to no one
      if (first.kind == Tok::Error)
        return Fail(first.line, first.text), false;
      if (first.kind == Tok::End)
        return Fail(first.line, "the unit list is not closed by ';'"), false;
      if (first.kind != Tok::Ident)
        return Fail(first.line, "a unit name expected"), false;
      e.line = first.line;
      e.unitName = first.text;
      // Here the lookahead is used directly from pending_ without setting havePending_, so the
      // next Significant call continues in the text behind it.
      pending_ = Significant();
      while (pending_.kind == Tok::Symbol && pending_.text == ".") {
        Token part = Significant();
        if (part.kind != Tok::Ident)
          return Fail(part.line, "the unit name is incomplete after '.'"), false;
        e.unitName += "." + part.text;
        pending_ = Significant();
      }
      Token t = pending_;
      if (t.kind == Tok::Ident && Lower(t.text) == "in") {
        Token path = Significant();
        if (path.kind == Tok::Error)
          return Fail(path.line, path.text), false;
        // An empty path is refused because CombinePath would turn it into the project's folder
        // itself.
        if (path.kind != Tok::String || path.text.empty())
          return Fail(path.line, "a quoted file name expected after 'in'"), false;
        e.hasPath = true;
        e.path = path.text;
        t = Significant();
      }
      if (t.kind == Tok::Error)
        return Fail(t.line, t.text), false;
      // Only now, with the separator read, are the remarks behind the name and path all collected.
      // In Unit1 in 'Unit1.pas' {Form1}, the comment is met while looking for the comma. The first
      // remark that has the shape of a form comment wins.
      for (const std::string& body : lastBrace_)
        if (ParseFormComment(body, e.formName, e.formType))
          break;
      if (!(t.kind == Tok::Symbol && (t.text == "," || t.text == ";"))) {
        if (t.kind == Tok::End)
          return Fail(t.line, "the unit list is not closed by ';'"), false;
        return Fail(t.line, "',' or ';' expected after unit " + e.unitName), false;
      }
      Add(std::move(e));
      if (t.text == ";")
        return true;
    }
  }

  // Compares unit names, not files, so Main and MAIN count as the same unit and the first one
  // keeps its path and form. Two names for one file are caught later, in ResolveProject.
  void Add(DprEntry e) {
    for (const DprEntry& have : out_.entries) {
      if (EqualNoCase(have.unitName, e.unitName)) {
        out_.warnings.push_back("line " + std::to_string(e.line) + ": unit " + e.unitName +
                                " is listed twice; the second entry is ignored");
        return;
      }
    }
    out_.entries.push_back(std::move(e));
  }

  Lexer lex_;
  DprSource out_;
  Token pending_;
  bool havePending_ = false;
  std::vector<std::string> lastBrace_;
};

std::string Slashes(std::string p) {
  for (char& c : p)
    if (c == '/')
      c = '\\';
  return p;
}

}  // namespace

DprSource ParseDpr(std::string_view text) {
  return Parser(text).Run();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// For C:\App.dpr this gives C: without a backslash; CombinePath puts the separator back when it
// joins a file name to it.
std::string FolderOf(const std::string& path) {
  std::string p = Slashes(path);
  size_t k = p.find_last_of('\\');
  return k == std::string::npos ? std::string() : p.substr(0, k);
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: C:\v1.2\Main becomes C:\v1.2\Main.dfm and
  // not C:\v1.dfm.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path + ext;
  return path.substr(0, dot) + ext;
}

// Joins and normalizes without touching the disk. Folder C:\p\app with ..\lib/U.pas gives
// C:\p\app\..\lib\U.pas; the root C: is split off, the parts p and app are stored, .. removes app,
// and the result is C:\p\lib\U.pas.
std::string CombinePath(const std::string& folder, const std::string& relative) {
  std::string rel = Slashes(relative);
  std::string base = Slashes(folder);
  std::string root;  // "C:" or "\\server\share" or "" (relative base)
  std::string rest;
  bool absolute = (rel.size() >= 2 && rel[1] == ':') || (!rel.empty() && rel[0] == '\\');
  std::string whole = absolute ? rel : (base.empty() ? rel : base + "\\" + rel);
  if (!absolute && !base.empty() && rel.empty())
    whole = base;
  if (whole.size() >= 2 && whole[1] == ':') {
    root = whole.substr(0, 2);
    rest = whole.substr(2);
  } else if (whole.size() >= 2 && whole[0] == '\\' && whole[1] == '\\') {
    // Server and share together form the root, so that .. cannot climb out of the share:
    // \\srv\share\x splits into \\srv\share and \x.
    size_t share = whole.find('\\', 2);
    size_t end = share == std::string::npos ? std::string::npos : whole.find('\\', share + 1);
    root = whole.substr(0, end);
    rest = end == std::string::npos ? "" : whole.substr(end);
  } else {
    rest = whole;
  }
  // \C:\ on a folder "C:" alone: keep a rooted path rooted.
  bool rooted = !rest.empty() && rest[0] == '\\';
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound includes the size so that the last part, which has no backslash behind it, is
  // handled too; i then becomes size + 1 and ends the loop.
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos)
      j = rest.size();
    std::string part = rest.substr(i, j - i);
    // A .. with nothing left to remove is dropped under a root, but kept in a relative path, where
    // ..\..\x still has a meaning. A stored .. must not be cancelled by the next one.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted && root.empty())
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = root;
  if (rooted || !root.empty())
    out += "\\";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k)
      out += "\\";
    out += parts[k];
  }
  return out;
}

ProjectFiles ResolveProject(const std::string& projectFile, const DprSource& source,
                            const FileExistsFn& exists) {
  ProjectFiles pf;
  pf.projectFile = Slashes(projectFile);
  pf.kind = source.kind;
  pf.name = source.name;
  pf.warnings = source.warnings;
  // The project source goes in first, so an entry that points back to it is found by the duplicate
  // check below.
  pf.units.push_back(pf.projectFile);
  std::string folder = FolderOf(pf.projectFile);
  auto listed = [](const std::vector<std::string>& v, const std::string& p) {
    for (const std::string& s : v)
      if (EqualNoCase(s, p))
        return true;
    return false;
  };
  for (const DprEntry& e : source.entries) {
    std::string unit;
    if (e.hasPath) {
      // An explicit path makes the unit part of the project even when the file is absent; that
      // costs only a warning. Without a path, existence beside the project file decides.
      unit = CombinePath(folder, e.path);
      if (!exists(unit))
        pf.warnings.push_back("unit " + e.unitName + ": file " + unit + " is missing");
    } else {
      unit = CombinePath(folder, e.unitName + ".pas");
      if (!exists(unit))
        continue;  // a library unit found on the search path
    }
    // Works on resolved paths without regard to case, so two unit names that lead to the same file
    // give one entry. The second one's form comment is passed over as well.
    if (listed(pf.units, unit)) {
      pf.warnings.push_back("unit " + e.unitName + ": file " + unit + " is listed twice");
      continue;
    }
    pf.units.push_back(unit);
    if (!e.formName.empty()) {
      // A missing form stays the project's, as a missing unit does: the IDE
      // knows it from the project source, and a check-out can bring it.
      std::string form = ReplaceExtension(unit, ".dfm");
      if (!exists(form))
        pf.warnings.push_back("form " + e.formName + ": file " + form + " is missing");
      pf.forms.push_back(form);
    }
  }
  return pf;
}

}  // namespace idehost
