{ CorvidHost: the IDE as ZEZirovo.dll sees it (IIdeHost), answered from the
  Delphi IDE's Open Tools interfaces.

  The first list holds the project file and its units, the second the
  forms, then the project's other files that a colleague needs to build it:
  its .res, .dof and .cfg and the include files ($I, $INCLUDE) that the
  project file and its units name. Only files that exist are listed.

  The names the library hands back (NotifyFileChanged) are kept and applied
  after the entry point returned: a file open in the IDE is reloaded from
  disk, and one with changes not saved in the IDE only when the user says
  so. Nothing is done to the IDE inside the library's call, so that no IDE
  notification can reach the library while it runs. }
unit CorvidHost;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows, SysUtils, Classes, ToolsAPI, ZEZirovoApi;

type
  TCorvidHost = class(TInterfacedObject, IIdeHost)
  private
    FEventFile: AnsiString;
    FEventProject: string;
    FAnswer: AnsiString;
    FPrimary: TStringList;
    FSecondary: TStringList;
    FHandedBack: TStringList;
    function Keep(const S: string): PAnsiChar;
    { Entry Index of a list, kept; '' past its end. }
    function ItemOf(List: TStringList; Index: Integer): PAnsiChar;
    procedure ReadFileLists;
  public
    constructor Create;
    destructor Destroy; override;
    { The file of the notification being forwarded; a project file also
      stands in for the active project while its own events run (the IDE
      may not have made it the active one yet, or no longer). }
    procedure BeginEvent(const FileName: string);
    procedure EndEvent;
    { The project the library works on: the event's, else the IDE's active
      project; nil when there is none. }
    function Project: IOTAProject;
    function ProjectFileName: string;
    { The project's files as the two lists give them (read afresh). }
    procedure ProjectFiles(Primary, Secondary: TStrings);
    { Reloads what the library handed back during the last entry point. }
    procedure ApplyHandBacks;

    { IIdeHost }
    procedure NotifyFileChanged(Reserved: Integer; FileName: PAnsiChar); stdcall;
    function ParentWindow(Reserved: Integer): HWND; stdcall;
    function PrimaryFileName(Reserved: Integer; Index: Integer): PAnsiChar; stdcall;
    function SecondaryFileName(Reserved: Integer; Index: Integer): PAnsiChar; stdcall;
    function DadorerFileName(Reserved: Integer): PAnsiChar; stdcall;
    function PrimaryFileCount(Reserved: Integer): Integer; stdcall;
    function SecondaryFileCount(Reserved: Integer): Integer; stdcall;
    procedure Reserved1; stdcall;
    function EventFileName: PAnsiChar; stdcall;
  end;

{ .dpr and .dpk: the files whose opening and closing are the project's. }
function IsProjectFile(const FileName: string): Boolean;
{ The IDE's main window, or 0 before the IDE's services are there. }
function IdeMainWindow: HWND;
{ The IDE's active project, or nil. }
function ActiveProject: IOTAProject;
function FindProject(const FileName: string): IOTAProject;
{ The index of S in List, compared without regard to case as Windows
  compares file names; -1 when it is not there. }
function IndexOfText(List: TStrings; const S: string): Integer;
{ The include files (its $I and $INCLUDE directives) that a source names,
  as full paths of files that exist, added to Files when not there yet. }
procedure AddIncludeFiles(const SourceFile: string; Files: TStrings);

implementation

function IsProjectFile(const FileName: string): Boolean;
var
  Ext: string;
begin
  Ext := LowerCase(ExtractFileExt(FileName));
  Result := (Ext = '.dpr') or (Ext = '.dpk');
end;

function IdeMainWindow: HWND;
var
  Services: IOTAServices;
begin
  Result := 0;
  if Supports(BorlandIDEServices, IOTAServices, Services) then
    Result := Services.GetParentHandle;
end;

function ActiveProject: IOTAProject;
var
  Modules: IOTAModuleServices;
  Group: IOTAProjectGroup;
  I: Integer;
begin
  Result := nil;
  if not Supports(BorlandIDEServices, IOTAModuleServices, Modules) then
    Exit;
  for I := 0 to Modules.GetModuleCount - 1 do
    if Supports(Modules.GetModule(I), IOTAProjectGroup, Group) then
    begin
      Result := Group.ActiveProject;
      Exit;
    end;
  { No project group: the first project open. }
  for I := 0 to Modules.GetModuleCount - 1 do
    if Supports(Modules.GetModule(I), IOTAProject, Result) then
      Exit;
  Result := nil;
end;

function FindProject(const FileName: string): IOTAProject;
var
  Modules: IOTAModuleServices;
begin
  Result := nil;
  if Supports(BorlandIDEServices, IOTAModuleServices, Modules) then
    if not Supports(Modules.FindModule(FileName), IOTAProject, Result) then
      Result := nil;
end;

function IsAbsolute(const Name: string): Boolean;
begin
  Result := (Length(Name) > 1) and ((Name[2] = ':') or ((Name[1] = '\') and (Name[2] = '\')));
end;

function IndexOfText(List: TStrings; const S: string): Integer;
var
  I: Integer;
begin
  Result := -1;
  for I := 0 to List.Count - 1 do
    if AnsiCompareText(List[I], S) = 0 then
    begin
      Result := I;
      Exit;
    end;
end;

procedure AddExisting(Files: TStrings; const FileName: string);
begin
  if (FileName <> '') and FileExists(FileName) and (IndexOfText(Files, FileName) < 0) then
    Files.Add(FileName);
end;

procedure AddIncludeFiles(const SourceFile: string; Files: TStrings);
var
  Source: TStringList;
  Text, Lower, Name, Folder: string;
  P, Q: Integer;
begin
  if not FileExists(SourceFile) then
    Exit;
  Source := TStringList.Create;
  try
    try
      Source.LoadFromFile(SourceFile);
    except
      Exit; { a source the IDE cannot read names nothing }
    end;
    Text := Source.Text;
  finally
    Source.Free;
  end;
  Lower := LowerCase(Text);
  Folder := ExtractFilePath(SourceFile);
  P := Pos('{$i', Lower);
  while P > 0 do
  begin
    Q := P + 3;
    if Copy(Lower, Q, 6) = 'nclude' then
      Inc(Q, 6);
    (* $I name and $INCLUDE name, not $IFDEF, $IMAGEBASE, ... *)
    if (Q <= Length(Text)) and (Text[Q] = ' ') then
    begin
      while (Q <= Length(Text)) and (Text[Q] = ' ') do
        Inc(Q);
      Name := '';
      if (Q <= Length(Text)) and (Text[Q] = '''') then
      begin
        Inc(Q);
        while (Q <= Length(Text)) and (Text[Q] <> '''') do
        begin
          Name := Name + Text[Q];
          Inc(Q);
        end;
      end
      else
        while (Q <= Length(Text)) and not (Text[Q] in ['}', ' ', #13, #10]) do
        begin
          Name := Name + Text[Q];
          Inc(Q);
        end;
      if (Name <> '') and (Name[1] <> '+') and (Name[1] <> '-') then
      begin
        if not IsAbsolute(Name) then
          Name := Folder + Name;
        Name := ExpandFileName(Name);
        if (ExtractFileExt(Name) = '') and not FileExists(Name) then
          Name := Name + '.inc';
        AddExisting(Files, Name);
      end;
    end;
    Delete(Lower, 1, P + 2);
    Delete(Text, 1, P + 2);
    P := Pos('{$i', Lower);
  end;
end;

{ TCorvidHost }

constructor TCorvidHost.Create;
begin
  inherited Create;
  FPrimary := TStringList.Create;
  FSecondary := TStringList.Create;
  FHandedBack := TStringList.Create;
end;

destructor TCorvidHost.Destroy;
begin
  FPrimary.Free;
  FSecondary.Free;
  FHandedBack.Free;
  inherited Destroy;
end;

function TCorvidHost.Keep(const S: string): PAnsiChar;
begin
  FAnswer := AnsiString(S);
  Result := PAnsiChar(FAnswer);
end;

procedure TCorvidHost.BeginEvent(const FileName: string);
begin
  FEventFile := AnsiString(FileName);
  if IsProjectFile(FileName) then
    FEventProject := FileName
  else
    FEventProject := '';
end;

procedure TCorvidHost.EndEvent;
begin
  FEventFile := '';
  FEventProject := '';
end;

function TCorvidHost.Project: IOTAProject;
begin
  Result := nil;
  if FEventProject <> '' then
    Result := FindProject(FEventProject);
  if Result = nil then
    Result := ActiveProject;
end;

function TCorvidHost.ProjectFileName: string;
var
  P: IOTAProject;
begin
  P := Project;
  if P <> nil then
    Result := P.GetFileName
  else
    Result := FEventProject;
end;

procedure TCorvidHost.ProjectFiles(Primary, Secondary: TStrings);
var
  P: IOTAProject;
  Info: IOTAModuleInfo;
  Main, Name, Form: string;
  I: Integer;
  Sources: TStringList;
begin
  Primary.Clear;
  Secondary.Clear;
  P := Project;
  if P = nil then
    Exit;
  Main := P.GetFileName;
  AddExisting(Primary, Main);
  Sources := TStringList.Create;
  try
    for I := 0 to P.GetModuleCount - 1 do
    begin
      Info := P.GetModule(I);
      if Info = nil then
        Continue;
      Name := Info.FileName;
      if (Name = '') or (AnsiCompareText(Name, Main) = 0) then
        Continue;
      AddExisting(Primary, Name);
      if Info.FormName <> '' then
      begin
        Form := ChangeFileExt(Name, '.dfm');
        if not FileExists(Form) then
          Form := ChangeFileExt(Name, '.xfm');
        AddExisting(Secondary, Form);
      end;
    end;
    { What builds the project besides its units and forms. }
    AddExisting(Secondary, ChangeFileExt(Main, '.res'));
    AddExisting(Secondary, ChangeFileExt(Main, '.dof'));
    AddExisting(Secondary, ChangeFileExt(Main, '.cfg'));
    Sources.Assign(Primary);
    for I := 0 to Sources.Count - 1 do
      AddIncludeFiles(Sources[I], Secondary);
  finally
    Sources.Free;
  end;
end;

procedure TCorvidHost.ReadFileLists;
begin
  ProjectFiles(FPrimary, FSecondary);
end;

{ Every method answers whatever happens: an exception must never unwind
  through the library's C frames. }

procedure TCorvidHost.NotifyFileChanged(Reserved: Integer; FileName: PAnsiChar);
begin
  try
    if (FileName <> nil) and (FileName^ <> #0) then
      FHandedBack.Add(string(AnsiString(FileName)));
  except
  end;
end;

function TCorvidHost.ParentWindow(Reserved: Integer): HWND;
begin
  try
    Result := IdeMainWindow;
  except
    Result := 0;
  end;
end;

function TCorvidHost.PrimaryFileCount(Reserved: Integer): Integer;
begin
  try
    ReadFileLists;
    Result := FPrimary.Count;
  except
    Result := 0;
  end;
end;

function TCorvidHost.SecondaryFileCount(Reserved: Integer): Integer;
begin
  try
    if FPrimary.Count = 0 then
      ReadFileLists;
    Result := FSecondary.Count;
  except
    Result := 0;
  end;
end;

function TCorvidHost.ItemOf(List: TStringList; Index: Integer): PAnsiChar;
begin
  try
    if (Index >= 0) and (Index < List.Count) then
      Result := Keep(List[Index])
    else
      Result := Keep('');
  except
    Result := nil;
  end;
end;

function TCorvidHost.PrimaryFileName(Reserved: Integer; Index: Integer): PAnsiChar;
begin
  Result := ItemOf(FPrimary, Index);
end;

function TCorvidHost.SecondaryFileName(Reserved: Integer; Index: Integer): PAnsiChar;
begin
  Result := ItemOf(FSecondary, Index);
end;

function TCorvidHost.DadorerFileName(Reserved: Integer): PAnsiChar;
begin
  try
    Result := Keep(ProjectFileName);
  except
    Result := nil;
  end;
end;

procedure TCorvidHost.Reserved1;
begin
end;

function TCorvidHost.EventFileName: PAnsiChar;
begin
  Result := PAnsiChar(FEventFile);
end;

{ The hand-back: the name as the library's dialog listed it (a full path,
  or a path from the project's folder, or a bare file name). }

function ResolveHandedBack(const Name, ProjectFile: string; Files: TStrings): string;
var
  I: Integer;
  Tail: string;
begin
  if IsAbsolute(Name) then
  begin
    Result := Name;
    Exit;
  end;
  Result := ExpandFileName(ExtractFilePath(ProjectFile) + Name);
  if FileExists(Result) then
    Exit;
  Tail := '\' + LowerCase(Name);
  for I := 0 to Files.Count - 1 do
    if LowerCase(Copy(Files[I], Length(Files[I]) - Length(Tail) + 1, Length(Tail))) = Tail then
    begin
      Result := Files[I];
      Exit;
    end;
end;

function ModuleHasUnsavedEdits(const Module: IOTAModule): Boolean;
var
  I: Integer;
  Editor: IOTAEditor;
begin
  Result := False;
  for I := 0 to Module.GetModuleFileCount - 1 do
  begin
    Editor := Module.GetModuleFileEditor(I);
    if (Editor <> nil) and Editor.Modified then
    begin
      Result := True;
      Exit;
    end;
  end;
end;

procedure TCorvidHost.ApplyHandBacks;
var
  Names, Files, Done: TStringList;
  Modules: IOTAModuleServices;
  Module: IOTAModule;
  I: Integer;
  Full, Text: string;
begin
  if FHandedBack.Count = 0 then
    Exit;
  Names := TStringList.Create;
  Files := TStringList.Create;
  Done := TStringList.Create;
  try
    Names.Assign(FHandedBack);
    FHandedBack.Clear;
    if not Supports(BorlandIDEServices, IOTAModuleServices, Modules) then
      Exit;
    ProjectFiles(Files, Done);
    Files.AddStrings(Done);
    Done.Clear;
    for I := 0 to Names.Count - 1 do
    begin
      Full := ResolveHandedBack(Names[I], ProjectFileName, Files);
      Module := Modules.FindModule(Full);
      { A form belongs to its unit's module. }
      if (Module = nil) and (LowerCase(ExtractFileExt(Full)) = '.dfm') then
        Module := Modules.FindModule(ChangeFileExt(Full, '.pas'));
      if Module = nil then
        Continue; { not open: the IDE reads it from disk when it is opened }
      if IndexOfText(Done, Module.GetFileName) >= 0 then
        Continue;
      Done.Add(Module.GetFileName);
      if ModuleHasUnsavedEdits(Module) then
      begin
        Text := Module.GetFileName + #13#10#13#10 +
          'Corvid changed this file on disk, and the IDE holds changes to it ' +
          'that are not saved.'#13#10#13#10 +
          'Reload it from disk and lose the changes made in the IDE?';
        if MessageBox(IdeMainWindow, PChar(Text), 'Corvid',
          MB_YESNO or MB_ICONWARNING or MB_DEFBUTTON2) <> IDYES then
          Continue;
      end;
      Module.Refresh(True);
    end;
  finally
    Names.Free;
    Files.Free;
    Done.Free;
  end;
end;

end.
