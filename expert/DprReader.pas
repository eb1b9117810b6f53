(* DprReader: the units and forms a Delphi project file names.

  Reads the uses clause of a .dpr (the contains clause of a .dpk) with each
  unit's "in 'path'" and the form comment the IDE writes behind units that
  have a form ({frmMain} or {dmData: TDataModule}). Shared by the Pascal
  host and the expert's test IDE, which both serve a real project. *)
unit DprReader;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  SysUtils, Classes;

type
  EDprError = class(Exception);

(* Units gets the project file itself, then each unit's full path; Forms the
  .dfm of each unit with a form comment; Warnings a line for each form file
  that is missing. Raises EDprError, naming the file and line, when the
  source cannot be read. *)
procedure ReadProject(const FileName: string; Units, Forms, Warnings: TStrings);

implementation

procedure ReadProject(const FileName: string; Units, Forms, Warnings: TStrings);
var
  Source: TStringList;
  Text: string;
  P, Len, Line: Integer;
  Folder, Word, UnitName, UnitPath, FormName, Full: string;
  InClause, HavePath: Boolean;

  procedure Fail(const Msg: string);
  begin
    raise EDprError.Create(FileName + '(' + IntToStr(Line) + '): ' + Msg);
  end;

  procedure Advance;
  begin
    if Text[P] = #10 then
      Inc(Line);
    Inc(P);
  end;

  { Skips blanks and comments; a brace comment met while NoteForm is set is
    returned as the form comment instead. }
  function SkipBlanks(NoteForm: Boolean): string;
  var
    Start, StartLine: Integer;
  begin
    Result := '';
    while P <= Len do
    begin
      if Text[P] <= ' ' then
        Advance
      else if (Text[P] = '/') and (P < Len) and (Text[P + 1] = '/') then
      begin
        while (P <= Len) and (Text[P] <> #10) do
          Advance;
      end
      else if Text[P] = '{' then
      begin
        Start := P + 1;
        StartLine := Line;
        while (P <= Len) and (Text[P] <> '}') do
          Advance;
        if P > Len then
        begin
          Line := StartLine;
          Fail('a { comment is not closed');
        end;
        if NoteForm and (Text[Start] <> '$') then
          Result := Copy(Text, Start, P - Start);
        Advance;
      end
      else if (Text[P] = '(') and (P < Len) and (Text[P + 1] = '*') then
      begin
        Inc(P, 2);
        StartLine := Line;
        while (P < Len) and not ((Text[P] = '*') and (Text[P + 1] = ')')) do
          Advance;
        if P >= Len then
        begin
          Line := StartLine;
          Fail('a (* comment is not closed');
        end;
        Inc(P, 2);
      end
      else
        Exit;
    end;
  end;

  function NextIdent: string;
  var
    Start: Integer;
  begin
    Start := P;
    while (P <= Len) and (Text[P] in ['A'..'Z', 'a'..'z', '0'..'9', '_', '.']) do
      Inc(P);
    Result := Copy(Text, Start, P - Start);
  end;

  function NextString: string;
  begin
    Result := '';
    Inc(P);
    while True do
    begin
      if (P > Len) or (Text[P] in [#10, #13]) then
        Fail('a quoted path is not closed');
      if Text[P] = '''' then
      begin
        if (P < Len) and (Text[P + 1] = '''') then
        begin
          Result := Result + '''';
          Inc(P, 2);
          Continue;
        end;
        Inc(P);
        Exit;
      end;
      Result := Result + Text[P];
      Inc(P);
    end;
  end;

  procedure AddUnit;
  var
    Colon: Integer;
    Dfm: string;
  begin
    if HavePath then
    begin
      if (Length(UnitPath) > 1) and ((UnitPath[2] = ':') or (UnitPath[1] = '\')) then
        Full := ExpandFileName(UnitPath)
      else
        Full := ExpandFileName(Folder + UnitPath);
    end
    else
    begin
      { A unit named without a path belongs to the project only when its
        source lies beside the project file (Forms, SysUtils do not). }
      Full := Folder + UnitName + '.pas';
      if not FileExists(Full) then
        Exit;
    end;
    Units.Add(Full);
    FormName := Trim(FormName);
    if FormName <> '' then
    begin
      Colon := Pos(':', FormName);
      if Colon > 0 then
        FormName := Trim(Copy(FormName, 1, Colon - 1));
      Dfm := ChangeFileExt(Full, '.dfm');
      if FileExists(Dfm) then
        Forms.Add(Dfm)
      else
        Warnings.Add('warning: the form ' + FormName + ' of ' + UnitName + ' has no ' + Dfm);
    end;
  end;

begin
  Units.Clear;
  Forms.Clear;
  Warnings.Clear;
  if not FileExists(FileName) then
    raise EDprError.Create('the project file ' + FileName + ' does not exist');
  Source := TStringList.Create;
  try
    Source.LoadFromFile(FileName);
    Text := Source.Text;
  finally
    Source.Free;
  end;
  Folder := IncludeTrailingPathDelimiter(ExtractFilePath(ExpandFileName(FileName)));
  Units.Add(ExpandFileName(FileName));
  P := 1;
  Len := Length(Text);
  Line := 1;
  InClause := False;
  { The header, then everything up to the uses or contains clause. }
  while P <= Len do
  begin
    SkipBlanks(False);
    if P > Len then
      Break;
    if Text[P] in ['A'..'Z', 'a'..'z', '_'] then
    begin
      Word := LowerCase(NextIdent);
      if (Word = 'uses') or (Word = 'contains') then
      begin
        InClause := True;
        Break;
      end;
      if Word = 'begin' then
        Break;
    end
    else if Text[P] = '''' then
      NextString
    else
      Inc(P);
  end;
  if not InClause then
    Exit;
  while True do
  begin
    SkipBlanks(False);
    if (P > Len) or not (Text[P] in ['A'..'Z', 'a'..'z', '_']) then
      Fail('a unit name was expected in the uses clause');
    UnitName := NextIdent;
    HavePath := False;
    UnitPath := '';
    FormName := SkipBlanks(True);
    if (P <= Len) and (LowerCase(Copy(Text, P, 2)) = 'in') and
       ((P + 2 > Len) or not (Text[P + 2] in ['A'..'Z', 'a'..'z', '0'..'9', '_'])) then
    begin
      Inc(P, 2);
      SkipBlanks(False);
      if (P > Len) or (Text[P] <> '''') then
        Fail('a quoted path was expected after "in"');
      UnitPath := NextString;
      HavePath := True;
      FormName := SkipBlanks(True);
    end;
    AddUnit;
    if (P <= Len) and (Text[P] = ',') then
      Inc(P)
    else if (P <= Len) and (Text[P] = ';') then
      Break
    else
      Fail('"," or ";" was expected after ' + UnitName);
  end;
end;

end.
