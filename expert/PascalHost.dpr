{ PascalHost: a small IDE host in Pascal on ZEZirovoApi.

  It plays the expert's part: reads a real Delphi project (.dpr), serves
  the library its units and forms through IIdeHost, runs the entry points
  named on the command line in order, and prints every call the library
  makes back into the host.

    PascalHost [--dll ZEZirovo.dll] [--dialogs HELPER.dll] Project.dpr COMMAND...

  Commands (FILE relative to the project's folder):
    opening  opened  closing  change  create  open:0|1  close
    checkin  checkout  select  corvid  shutdown
    fileopening:FILE  fileopened:FILE  fileclosing:FILE  add:FILE  remove:FILE
    testsession  gettest  getfile:N  files  edit:FILE  unload
    expect:ANSWER   (with --dialogs: answer a dialog of the next command, as in
                     expect:'Log On' set 1001 Admin press IDOK; single quotes
                     stand for idehost's double quotes, which do not survive
                     a Windows command line)

  Exit code 0 when every command ran and the library left the host's
  reference count as it found it; 1 when a check failed; 2 for bad usage, a
  project that cannot be read or a library that cannot be loaded. }
program PascalHost;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  Windows, Messages, SysUtils, Classes, ZEZirovoApi, DprReader;

type
  TDialogsExpect = function(Line: PAnsiChar): Integer; cdecl;
  TDialogsAfterCommand = function: Integer; cdecl;
  TDialogsFinish = function: Integer; cdecl;

  { The IDE side of the host object: the project's units as the first list,
    its forms as the second. Reference counting is its own, so that every
    AddRef and Release the library might make is seen and printed. }
  TProjectHost = class(TObject, IIdeHost)
  private
    FRefCount: Integer;
    FMainWindow: HWND;
    FProjectFile: AnsiString;
    FUnits: TStringList;
    FForms: TStringList;
    FEventFile: AnsiString;
    FHandedBack: TStringList;
    FInCall: Boolean;
    FCountTouched: Boolean;
    FAnswer: AnsiString; { keeps a returned text alive until the next call }
    function Keep(const S: AnsiString): PAnsiChar;
    function Item(List: TStringList; Index: Integer): AnsiString;
  public
    constructor Create(MainWindow: HWND);
    destructor Destroy; override;
    { IUnknown }
    function QueryInterface({$IFDEF FPC}constref{$ELSE}const{$ENDIF} IID: TGUID; out Obj): HResult; stdcall;
    function _AddRef: Integer; stdcall;
    function _Release: Integer; stdcall;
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

    property ProjectFile: AnsiString read FProjectFile write FProjectFile;
    property Units: TStringList read FUnits;
    property Forms: TStringList read FForms;
    property EventFile: AnsiString read FEventFile write FEventFile;
    property HandedBack: TStringList read FHandedBack;
    property InCall: Boolean read FInCall write FInCall;
    property CountTouched: Boolean read FCountTouched write FCountTouched;
    property RefCount: Integer read FRefCount;
  end;

procedure Say(const S: string);
begin
  WriteLn(S);
  Flush(Output);
end;

function Quoted(P: PAnsiChar): string;
begin
  if P = nil then
    Result := '(null)'
  else
    Result := '"' + string(P) + '"';
end;

{ TProjectHost }

constructor TProjectHost.Create(MainWindow: HWND);
begin
  inherited Create;
  FMainWindow := MainWindow;
  FUnits := TStringList.Create;
  FForms := TStringList.Create;
  FHandedBack := TStringList.Create;
end;

destructor TProjectHost.Destroy;
begin
  FUnits.Free;
  FForms.Free;
  FHandedBack.Free;
  inherited Destroy;
end;

function TProjectHost.Keep(const S: AnsiString): PAnsiChar;
begin
  FAnswer := S;
  Result := PAnsiChar(FAnswer);
end;

function TProjectHost.Item(List: TStringList; Index: Integer): AnsiString;
begin
  if (Index >= 0) and (Index < List.Count) then
    Result := List[Index]
  else
    Result := '';
end;

function TProjectHost.QueryInterface({$IFDEF FPC}constref{$ELSE}const{$ENDIF} IID: TGUID; out Obj): HResult; stdcall;
begin
  if InCall then
    Say('  host.QueryInterface ' + GUIDToString(IID));
  if GetInterface(IID, Obj) then
    Result := S_OK
  else
    Result := E_NOINTERFACE;
end;

function TProjectHost._AddRef: Integer; stdcall;
begin
  Inc(FRefCount);
  if InCall then
  begin
    FCountTouched := True;
    Say('  host.AddRef -> ' + IntToStr(FRefCount));
  end;
  Result := FRefCount;
end;

function TProjectHost._Release: Integer; stdcall;
begin
  Dec(FRefCount);
  Result := FRefCount;
  if InCall then
  begin
    FCountTouched := True;
    Say('  host.Release -> ' + IntToStr(FRefCount));
  end;
  if Result = 0 then
    Destroy;
end;

procedure TProjectHost.NotifyFileChanged(Reserved: Integer; FileName: PAnsiChar);
var
  Copied: AnsiString;
begin
  { The text is the library's: take a copy before returning. }
  if FileName <> nil then
    Copied := FileName
  else
    Copied := '';
  FHandedBack.Add(Copied);
  Say('  host.NotifyFileChanged(' + IntToStr(Reserved) + ', ' + Quoted(FileName) + ')');
end;

function TProjectHost.ParentWindow(Reserved: Integer): HWND;
begin
  Result := FMainWindow;
  Say('  host.ParentWindow(' + IntToStr(Reserved) + ') -> main window');
end;

function TProjectHost.PrimaryFileName(Reserved: Integer; Index: Integer): PAnsiChar;
begin
  Result := Keep(Item(FUnits, Index));
  Say('  host.PrimaryFileName(' + IntToStr(Reserved) + ', ' + IntToStr(Index) + ') -> ' + Quoted(Result));
end;

function TProjectHost.SecondaryFileName(Reserved: Integer; Index: Integer): PAnsiChar;
begin
  Result := Keep(Item(FForms, Index));
  Say('  host.SecondaryFileName(' + IntToStr(Reserved) + ', ' + IntToStr(Index) + ') -> ' + Quoted(Result));
end;

function TProjectHost.DadorerFileName(Reserved: Integer): PAnsiChar;
begin
  Result := Keep(FProjectFile);
  Say('  host.DadorerFileName(' + IntToStr(Reserved) + ') -> ' + Quoted(Result));
end;

function TProjectHost.PrimaryFileCount(Reserved: Integer): Integer;
begin
  Result := FUnits.Count;
  Say('  host.PrimaryFileCount(' + IntToStr(Reserved) + ') -> ' + IntToStr(Result));
end;

function TProjectHost.SecondaryFileCount(Reserved: Integer): Integer;
begin
  Result := FForms.Count;
  Say('  host.SecondaryFileCount(' + IntToStr(Reserved) + ') -> ' + IntToStr(Result));
end;

procedure TProjectHost.Reserved1;
begin
  Say('  host.Reserved1 (a slot the library never calls)');
end;

function TProjectHost.EventFileName: PAnsiChar;
begin
  Result := Keep(FEventFile);
  Say('  host.EventFileName -> ' + Quoted(Result));
end;

{ The main window the library's dialogs belong to. }

function MainWndProc(Wnd: HWND; Msg: UINT; WParam: WPARAM; LParam: LPARAM): LRESULT; stdcall;
begin
  Result := DefWindowProcA(Wnd, Msg, WParam, LParam);
end;

function CreateMainWindow(const Title: string): HWND;
var
  WC: TWndClassA;
begin
  FillChar(WC, SizeOf(WC), 0);
  WC.lpfnWndProc := @MainWndProc;
  WC.hInstance := HInstance;
  WC.hCursor := LoadCursor(0, IDC_ARROW);
  WC.hbrBackground := COLOR_WINDOW + 1;
  WC.lpszClassName := 'TPascalHostMain';
  RegisterClassA(WC);
  Result := CreateWindowExA(0, 'TPascalHostMain', PAnsiChar(AnsiString(Title)),
    WS_OVERLAPPEDWINDOW, 40, 40, 640, 400, 0, 0, HInstance, nil);
  ShowWindow(Result, SW_SHOWNORMAL);
  UpdateWindow(Result);
end;

procedure PumpPending;
var
  Msg: TMsg;
begin
  while PeekMessageA(Msg, 0, 0, 0, PM_REMOVE) do
  begin
    TranslateMessage(Msg);
    DispatchMessageA(Msg);
  end;
end;

var
  Lib: TZEZirovoLibrary;
  HostObject: TProjectHost;
  Host: IIdeHost;
  DllPath, DialogsPath, ProjectPath, Folder, Verb, Arg: string;
  DialogsModule: HMODULE;
  MainWindow: HWND;
  DialogsExpect: TDialogsExpect;
  DialogsAfterCommand: TDialogsAfterCommand;
  DialogsFinish: TDialogsFinish;
  FirstCommand, I, Colon, Before, Failures, Unmet, ReturnCode: Integer;
  Files, Warnings: TStringList;

function FileArg(const Name: string): string;
begin
  if (Length(Name) > 1) and ((Name[2] = ':') or (Name[1] = '\')) then
    Result := Name
  else
    Result := ExpandFileName(Folder + Name);
end;

procedure Usage(const Msg: string);
begin
  Say('PascalHost: ' + Msg);
  Say('usage: PascalHost [--dll ZEZirovo.dll] [--dialogs HELPER.dll] Project.dpr COMMAND...');
  Say('commands (FILE relative to the project''s folder):');
  Say('  opening opened closing change create open:0|1 close');
  Say('  checkin checkout select corvid shutdown');
  Say('  fileopening:FILE fileopened:FILE fileclosing:FILE add:FILE remove:FILE');
  Say('  testsession gettest getfile:N files edit:FILE unload');
  Say('  expect:ANSWER (with --dialogs), e.g. expect:''Log On'' set 1001 Admin press IDOK');
  Halt(2);
end;

{ Runs one command; the host is marked as inside a library call so that its
  reference counting is watched. }
procedure RunCommand(const Command: string);
var
  Answer: Integer;
  Text: string;
  N: Integer;
begin
  Colon := Pos(':', Command);
  if Colon > 0 then
  begin
    Verb := LowerCase(Copy(Command, 1, Colon - 1));
    Arg := Copy(Command, Colon + 1, MaxInt);
  end
  else
  begin
    Verb := LowerCase(Command);
    Arg := '';
  end;

  if Verb = 'expect' then
  begin
    if not Assigned(DialogsExpect) then
      Usage('expect needs --dialogs');
    Say('> expect ' + Arg);
    if DialogsExpect(PAnsiChar(AnsiString('expect ' + StringReplace(Arg, '''', '"', [rfReplaceAll])))) = 0 then
      Usage('the dialog answer "' + Arg + '" is not understood');
    Exit;
  end;
  if Verb = 'files' then
  begin
    Say('> files');
    for N := 0 to HostObject.Units.Count - 1 do
      Say('  unit ' + HostObject.Units[N]);
    for N := 0 to HostObject.Forms.Count - 1 do
      Say('  form ' + HostObject.Forms[N]);
    Exit;
  end;
  if Verb = 'edit' then
  begin
    { The user edits the file in the IDE and saves it. }
    Say('> edit ' + FileArg(Arg));
    Files := TStringList.Create;
    try
      Files.LoadFromFile(FileArg(Arg));
      Files.Add('// edited in PascalHost');
      Files.SaveToFile(FileArg(Arg));
    finally
      Files.Free;
    end;
    Exit;
  end;
  if Verb = 'unload' then
  begin
    Say('> unload');
    Lib.Unload;
    Exit;
  end;
  if not Lib.Loaded then
    Usage('"' + Command + '" after unload');

  Say('> ' + Command);
  HostObject.HandedBack.Clear;
  Before := HostObject.RefCount;
  HostObject.InCall := True;
  try
    if Verb = 'opening' then
      Lib.CDelDadorerOpening(Host)
    else if Verb = 'opened' then
      Lib.CDelDadorerOpened(Host)
    else if Verb = 'closing' then
    begin
      Answer := Lib.CDelDadorerClosing(Host);
      if Answer = ZEZirovoVetoClose then
        Say('CDelDadorerClosing -> -1 (the IDE keeps the project open)')
      else
        Say('CDelDadorerClosing -> ' + IntToStr(Answer));
    end
    else if Verb = 'change' then
      Lib.CDelDadorerChange(Host)
    else if Verb = 'create' then
      Lib.CDelCreateDadorer(Host)
    else if Verb = 'open' then
    begin
      if Arg = '' then
        Arg := '1';
      Lib.CDelOpenDadorer(Host, StrToInt(Arg));
    end
    else if Verb = 'close' then
      Lib.CDelCloseDadorer
    else if Verb = 'checkin' then
      Lib.CDelCheckIn(Host)
    else if Verb = 'checkout' then
      Say('CDelCheckOut -> ' + IntToStr(Lib.CDelCheckOut(Host)))
    else if Verb = 'select' then
      Lib.CDelSelectSubproject
    else if Verb = 'corvid' then
      Lib.CDelCorvid(Host)
    else if Verb = 'shutdown' then
      Lib.CDelShutDown
    else if Verb = 'testsession' then
      Say('CDelTestExistenceOfSession -> ' + IntToStr(Lib.CDelTestExistenceOfSession))
    else if Verb = 'gettest' then
      Say('GetFileTest -> "' + Lib.GetFileTest + '"')
    else if Verb = 'getfile' then
    begin
      Text := Lib.GetFile(StrToInt(Arg));
      Say('GetFile(' + Arg + ') -> "' + Text + '"');
    end
    else if (Verb = 'fileopening') or (Verb = 'fileopened') or (Verb = 'fileclosing') or
            (Verb = 'add') or (Verb = 'remove') then
    begin
      if Arg = '' then
        Usage(Verb + ' needs a file: ' + Verb + ':FILE');
      HostObject.EventFile := FileArg(Arg);
      if Verb = 'fileopening' then
        Lib.CDelFileOpening(Host)
      else if Verb = 'fileopened' then
        Lib.CDelFileOpened(Host)
      else if Verb = 'fileclosing' then
        Lib.CDelFileClosing(Host)
      else if Verb = 'add' then
        Lib.CDelAddToDadorer(Host)
      else
        Lib.CDelRemovedFromDadorer(Host);
    end
    else
      Usage('unknown command "' + Command + '"');
  finally
    HostObject.InCall := False;
  end;
  PumpPending;
  { Answers armed for this command and not used fail the run. }
  if Assigned(DialogsAfterCommand) then
    Inc(Failures, DialogsAfterCommand());
  { The names the library handed back, from the host's own copies: the
    library's texts are gone by now. }
  for N := 0 to HostObject.HandedBack.Count - 1 do
    Say('handed back: ' + HostObject.HandedBack[N]);
  if HostObject.RefCount <> Before then
  begin
    Say('FAILED: the library changed the host''s reference count from ' +
      IntToStr(Before) + ' to ' + IntToStr(HostObject.RefCount));
    Inc(Failures);
  end;
end;

begin
  DllPath := ExtractFilePath(ParamStr(0)) + ZEZirovoDllName;
  DialogsPath := '';
  ProjectPath := '';
  FirstCommand := 0;
  I := 1;
  while I <= ParamCount do
  begin
    if ParamStr(I) = '--dll' then
    begin
      if I = ParamCount then
        Usage('--dll needs a path');
      DllPath := ParamStr(I + 1);
      Inc(I, 2);
    end
    else if ParamStr(I) = '--dialogs' then
    begin
      if I = ParamCount then
        Usage('--dialogs needs a path');
      DialogsPath := ParamStr(I + 1);
      Inc(I, 2);
    end
    else
    begin
      ProjectPath := ParamStr(I);
      FirstCommand := I + 1;
      Break;
    end;
  end;
  if ProjectPath = '' then
    Usage('no project file given');

  Lib := TZEZirovoLibrary.Create;
  if not Lib.Load(DllPath) then
  begin
    Say('PascalHost: ' + Lib.ErrorText);
    Lib.Free;
    Halt(2);
  end;
  Say('loaded ' + Lib.Path);

  DialogsExpect := nil;
  DialogsAfterCommand := nil;
  DialogsFinish := nil;
  DialogsModule := 0;
  if DialogsPath <> '' then
  begin
    DialogsModule := LoadLibraryA(PAnsiChar(AnsiString(DialogsPath)));
    if DialogsModule <> 0 then
    begin
      @DialogsExpect := GetProcAddress(DialogsModule, 'DialogsExpect');
      @DialogsAfterCommand := GetProcAddress(DialogsModule, 'DialogsAfterCommand');
      @DialogsFinish := GetProcAddress(DialogsModule, 'DialogsFinish');
    end;
    if not Assigned(DialogsExpect) or not Assigned(DialogsAfterCommand) or
       not Assigned(DialogsFinish) then
      Usage('the dialog helper ' + DialogsPath + ' cannot be loaded');
  end;

  ProjectPath := ExpandFileName(ProjectPath);
  Folder := IncludeTrailingPathDelimiter(ExtractFilePath(ProjectPath));
  MainWindow := CreateMainWindow('PascalHost - ' + ExtractFileName(ProjectPath));
  if MainWindow = 0 then
  begin
    { Without a window the library has no owner for its dialogs. }
    Say('PascalHost: cannot create the main window (error ' + IntToStr(GetLastError) + ')');
    Lib.Free;
    Halt(2);
  end;
  HostObject := TProjectHost.Create(MainWindow);
  Host := HostObject; { the host program's own reference, held throughout }
  Failures := 0;
  HostObject.ProjectFile := ProjectPath;
  Warnings := TStringList.Create;
  try
    ReadProject(ProjectPath, HostObject.Units, HostObject.Forms, Warnings);
    for I := 0 to Warnings.Count - 1 do
      Say(Warnings[I]);
    Warnings.Free;
  except
    on E: Exception do
    begin
      Say('PascalHost: ' + E.Message);
      Host := nil;
      Lib.Free;
      Halt(2);
    end;
  end;
  Say('project ' + ProjectPath + ': ' + IntToStr(HostObject.Units.Count) + ' units, ' +
    IntToStr(HostObject.Forms.Count) + ' forms');
  Say('host reference count ' + IntToStr(HostObject.RefCount));

  if FirstCommand > 0 then
    for I := FirstCommand to ParamCount do
      RunCommand(ParamStr(I));

  Say('host reference count ' + IntToStr(HostObject.RefCount));
  ReturnCode := 0;
  if Failures > 0 then
    ReturnCode := 1;
  if Assigned(DialogsFinish) then
  begin
    Unmet := DialogsFinish();
    if Unmet <> 0 then
    begin
      Say('FAILED: ' + IntToStr(Unmet) + ' dialog answer(s) unused or dialogs unexpected');
      ReturnCode := 1;
    end;
  end;
  Host := nil;
  Lib.Free;
  if DialogsModule <> 0 then
    FreeLibrary(DialogsModule);
  Say('exit ' + IntToStr(ReturnCode));
  Halt(ReturnCode);
end.
