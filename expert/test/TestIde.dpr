{ TestIde: a small Delphi IDE in Pascal for testing the Corvid expert.

  It offers the expert the Open Tools services it uses (ToolsAPI.pas and
  Menus.pas beside it stand in for the IDE's own units), registers the
  expert as the IDE does when it loads the package, and then raises the
  IDE's notifications and picks menu commands as named on its command line,
  printing what the IDE does (modules reloaded, a close refused):

    TestIde [--dialogs HELPER.dll] COMMAND...

  Commands (FILE relative to the folder of the last project opened):
    start              load the package: the expert registers and starts
    menus              the menu bar and the Source Control menu, as opened
    menu:CAPTION       pick a Source Control command (without its &)
    open:PROJECT.dpr   open a project: its file opening, then opened
    closeproject       close it (the expert may refuse)
    openfile:FILE  closefile:FILE   a file opened or closed in the editor
    threadopen:FILE    the same opening raised on a worker thread
    laterfile:FILE     the same opening raised by a timer, so during the next
                       command's modal dialog
    addunit:FILE  removeunit:FILE   a unit added to or removed from the project
    dirty:FILE         an open file gets changes in the IDE, not saved
    change:FILE        a line appended to the file on disk
    quit               the package unloaded, as when the IDE shuts down
    expect:ANSWER      (with --dialogs) answer a dialog of the next command,
                       as in expect:'Log On' set 1001 Admin press IDOK

  The ZEZirovo.dll the expert loads is the one beside this program (the
  package's folder). Exit code 0 when every command ran, 1 when one failed
  or a dialog was not answered as expected, 2 for bad usage. }
program TestIde;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  Windows, Messages, SysUtils, Classes, Menus, ToolsAPI, DprReader, CorvidWizard;

type
  TDialogsExpect = function(Line: PAnsiChar): Integer; cdecl;
  TDialogsAfterCommand = function: Integer; cdecl;
  TDialogsFinish = function: Integer; cdecl;

  TTestEditor = class(TInterfacedObject, IOTAEditor)
  private
    FFileName: string;
    FModified: Boolean;
  public
    function GetFileName: string;
    function GetModified: Boolean;
  end;

  TTestModule = class(TInterfacedObject, IOTAModule)
  private
    FFileName: string;
    FEditorObject: TTestEditor;
    FEditor: IOTAEditor;
    FNotifiers: IInterfaceList;
  public
    constructor Create(const FileName: string);
    function AddNotifier(const ANotifier: IOTAModuleNotifier): Integer;
    procedure RemoveNotifier(Index: Integer);
    function GetFileName: string;
    function GetModuleFileCount: Integer;
    function GetModuleFileEditor(Index: Integer): IOTAEditor;
    procedure Refresh(ForceRefresh: Boolean);
    procedure NotifyModified;
    procedure NotifyDestroyed;
    function NotifierCount: Integer;
  end;

  TTestModuleInfo = class(TInterfacedObject, IOTAModuleInfo)
  private
    FName, FFileName, FFormName: string;
  public
    constructor Create(const FileName, FormName: string);
    function GetName: string;
    function GetFileName: string;
    function GetFormName: string;
  end;

  TTestProject = class(TTestModule, IOTAModule, IOTAProject)
  private
    FInfos: IInterfaceList;
  public
    constructor Create(const FileName: string);
    function GetModuleCount: Integer;
    function GetModule(Index: Integer): IOTAModuleInfo;
    function IndexOfUnit(const FileName: string): Integer;
  end;

  TTestIde = class(TInterfacedObject, IBorlandIDEServices, IOTAServices,
    INTAServices, IOTAModuleServices)
  private
    FWindow: HWND;
    FMenu: TMainMenu;
    FNotifiers: IInterfaceList;
    FModules: IInterfaceList;
  public
    constructor Create(Window: HWND);
    destructor Destroy; override;
    { IOTAServices }
    function AddNotifier(const Notifier: IOTAIDENotifier): Integer;
    procedure RemoveNotifier(Index: Integer);
    function GetParentHandle: HWND;
    { INTAServices }
    function GetMainMenu: TMainMenu;
    { IOTAModuleServices }
    function GetModuleCount: Integer;
    function GetModule(Index: Integer): IOTAModule;
    function FindModule(const FileName: string): IOTAModule;
    { The test's side }
    function FileNotification(Code: TOTAFileNotification; const FileName: string): Boolean;
    procedure AddModule(const Module: IOTAModule);
    procedure RemoveModule(const Module: IOTAModule);
    function NotifierCount: Integer;
  end;

procedure Say(const S: string);
begin
  WriteLn(S);
  Flush(Output);
end;

{ TTestEditor }

function TTestEditor.GetFileName: string;
begin
  Result := FFileName;
end;

function TTestEditor.GetModified: Boolean;
begin
  Result := FModified;
end;

{ TTestModule }

constructor TTestModule.Create(const FileName: string);
begin
  inherited Create;
  FFileName := FileName;
  FEditorObject := TTestEditor.Create;
  FEditorObject.FFileName := FileName;
  FEditor := FEditorObject;
  FNotifiers := TInterfaceList.Create;
end;

function TTestModule.AddNotifier(const ANotifier: IOTAModuleNotifier): Integer;
begin
  Result := FNotifiers.Add(ANotifier);
end;

procedure TTestModule.RemoveNotifier(Index: Integer);
begin
  if (Index >= 0) and (Index < FNotifiers.Count) then
    FNotifiers[Index] := nil;
end;

function TTestModule.NotifierCount: Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 0 to FNotifiers.Count - 1 do
    if FNotifiers[I] <> nil then
      Inc(Result);
end;

function TTestModule.GetFileName: string;
begin
  Result := FFileName;
end;

function TTestModule.GetModuleFileCount: Integer;
begin
  Result := 1;
end;

function TTestModule.GetModuleFileEditor(Index: Integer): IOTAEditor;
begin
  if Index = 0 then
    Result := FEditor
  else
    Result := nil;
end;

procedure TTestModule.Refresh(ForceRefresh: Boolean);
begin
  if FEditorObject.FModified then
    Say('ide: ' + FFileName + ' reloaded from disk (its unsaved changes dropped)')
  else
    Say('ide: ' + FFileName + ' reloaded from disk');
  FEditorObject.FModified := False;
end;

procedure TTestModule.NotifyModified;
var
  I: Integer;
  N: IOTAModuleNotifier;
begin
  for I := 0 to FNotifiers.Count - 1 do
    if Supports(FNotifiers[I], IOTAModuleNotifier, N) then
      N.Modified;
end;

procedure TTestModule.NotifyDestroyed;
var
  I: Integer;
  N: IOTAModuleNotifier;
begin
  for I := 0 to FNotifiers.Count - 1 do
    if Supports(FNotifiers[I], IOTAModuleNotifier, N) then
      N.Destroyed;
  FNotifiers.Clear;
end;

{ TTestModuleInfo }

constructor TTestModuleInfo.Create(const FileName, FormName: string);
begin
  inherited Create;
  FFileName := FileName;
  FFormName := FormName;
  FName := ChangeFileExt(ExtractFileName(FileName), '');
end;

function TTestModuleInfo.GetName: string;
begin
  Result := FName;
end;

function TTestModuleInfo.GetFileName: string;
begin
  Result := FFileName;
end;

function TTestModuleInfo.GetFormName: string;
begin
  Result := FFormName;
end;

{ TTestProject }

constructor TTestProject.Create(const FileName: string);
begin
  inherited Create(FileName);
  FInfos := TInterfaceList.Create;
end;

function TTestProject.GetModuleCount: Integer;
begin
  Result := FInfos.Count;
end;

function TTestProject.GetModule(Index: Integer): IOTAModuleInfo;
begin
  Result := FInfos[Index] as IOTAModuleInfo;
end;

function TTestProject.IndexOfUnit(const FileName: string): Integer;
begin
  for Result := 0 to FInfos.Count - 1 do
    if AnsiCompareText(GetModule(Result).FileName, FileName) = 0 then
      Exit;
  Result := -1;
end;

{ TTestIde }

constructor TTestIde.Create(Window: HWND);
const
  Bar: array[0..5] of string = ('&File', '&Edit', '&Project', '&Run', '&Tools', '&Help');
var
  I: Integer;
  Item: TMenuItem;
begin
  inherited Create;
  FWindow := Window;
  FNotifiers := TInterfaceList.Create;
  FModules := TInterfaceList.Create;
  FMenu := TMainMenu.Create(nil);
  for I := Low(Bar) to High(Bar) do
  begin
    Item := TMenuItem.Create(nil);
    Item.Caption := Bar[I];
    FMenu.Items.Add(Item);
  end;
end;

destructor TTestIde.Destroy;
begin
  FMenu.Free;
  inherited Destroy;
end;

function TTestIde.AddNotifier(const Notifier: IOTAIDENotifier): Integer;
begin
  Result := FNotifiers.Add(Notifier);
end;

procedure TTestIde.RemoveNotifier(Index: Integer);
begin
  if (Index >= 0) and (Index < FNotifiers.Count) then
    FNotifiers[Index] := nil;
end;

function TTestIde.NotifierCount: Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 0 to FNotifiers.Count - 1 do
    if FNotifiers[I] <> nil then
      Inc(Result);
end;

function TTestIde.GetParentHandle: HWND;
begin
  Result := FWindow;
end;

function TTestIde.GetMainMenu: TMainMenu;
begin
  Result := FMenu;
end;

function TTestIde.GetModuleCount: Integer;
begin
  Result := FModules.Count;
end;

function TTestIde.GetModule(Index: Integer): IOTAModule;
begin
  Result := FModules[Index] as IOTAModule;
end;

function TTestIde.FindModule(const FileName: string): IOTAModule;
var
  I: Integer;
begin
  for I := 0 to FModules.Count - 1 do
  begin
    Result := FModules[I] as IOTAModule;
    if AnsiCompareText(Result.GetFileName, FileName) = 0 then
      Exit;
  end;
  Result := nil;
end;

function TTestIde.FileNotification(Code: TOTAFileNotification; const FileName: string): Boolean;
var
  I: Integer;
  N: IOTAIDENotifier;
begin
  Result := False;
  for I := 0 to FNotifiers.Count - 1 do
    if Supports(FNotifiers[I], IOTAIDENotifier, N) then
      N.FileNotification(Code, FileName, Result);
end;

procedure TTestIde.AddModule(const Module: IOTAModule);
begin
  FModules.Add(Module);
end;

procedure TTestIde.RemoveModule(const Module: IOTAModule);
begin
  FModules.Remove(Module);
end;

{ The program }

var
  Ide: TTestIde;
  Project: TTestProject;
  ProjectRef: IOTAProject;
  Folder: string;
  DialogsExpect: TDialogsExpect;
  DialogsAfterCommand: TDialogsAfterCommand;
  DialogsFinish: TDialogsFinish;
  Failures: Integer;

function MainWndProc(Wnd: HWND; Msg: UINT; WParam: WPARAM; LParam: LPARAM): LRESULT; stdcall;
begin
  Result := DefWindowProcA(Wnd, Msg, WParam, LParam);
end;

function CreateMainWindow: HWND;
var
  WC: TWndClassA;
begin
  FillChar(WC, SizeOf(WC), 0);
  WC.lpfnWndProc := @MainWndProc;
  WC.hInstance := HInstance;
  WC.hCursor := LoadCursor(0, IDC_ARROW);
  WC.hbrBackground := COLOR_WINDOW + 1;
  WC.lpszClassName := 'TTestIdeMain';
  RegisterClassA(WC);
  Result := CreateWindowExA(0, 'TTestIdeMain', 'Delphi 7 (test IDE)',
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

function FileArg(const Name: string): string;
begin
  if (Length(Name) > 1) and ((Name[2] = ':') or (Name[1] = '\')) then
    Result := Name
  else
    Result := ExpandFileName(Folder + Name);
end;

procedure Fail(const Msg: string);
begin
  Say('FAILED: ' + Msg);
  Inc(Failures);
end;

function Plain(const S: string): string;
begin
  Result := StringReplace(S, '&', '', [rfReplaceAll]);
end;

function SourceControlMenu: TMenuItem;
var
  I: Integer;
begin
  for I := 0 to Ide.FMenu.Items.Count - 1 do
  begin
    Result := Ide.FMenu.Items[I];
    if Plain(Result.Caption) = 'Source Control' then
      Exit;
  end;
  Result := nil;
end;

procedure PrintMenus;
var
  Line: string;
  I: Integer;
  Menu, Item: TMenuItem;
begin
  Line := 'menu bar:';
  for I := 0 to Ide.FMenu.Items.Count - 1 do
    Line := Line + ' ' + Plain(Ide.FMenu.Items[I].Caption);
  Say(Line);
  Menu := SourceControlMenu;
  if Menu = nil then
    Exit;
  Menu.Click; { the IDE runs a top-level item's OnClick as it opens }
  for I := 0 to Menu.Count - 1 do
  begin
    Item := Menu[I];
    if Item.Caption = '-' then
      Say('  -')
    else if Item.Enabled then
      Say('  ' + Plain(Item.Caption))
    else
      Say('  ' + Plain(Item.Caption) + ' (disabled)');
  end;
end;

procedure PickMenu(const Caption: string);
var
  Menu: TMenuItem;
  I: Integer;
begin
  Menu := SourceControlMenu;
  if Menu = nil then
  begin
    Fail('there is no Source Control menu');
    Exit;
  end;
  Menu.Click;
  for I := 0 to Menu.Count - 1 do
    if Plain(Menu[I].Caption) = Caption then
    begin
      if not Menu[I].Enabled then
        Fail(Caption + ' is disabled')
      else
        Menu[I].Click;
      Exit;
    end;
  Fail('the Source Control menu has no ' + Caption);
end;

procedure OpenProject(const FileName: string);
var
  Units, Forms, Warnings: TStringList;
  I: Integer;
  Form: string;
begin
  Folder := ExtractFilePath(FileName);
  Ide.FileNotification(ofnFileOpening, FileName);
  Units := TStringList.Create;
  Forms := TStringList.Create;
  Warnings := TStringList.Create;
  try
    ReadProject(FileName, Units, Forms, Warnings);
    Project := TTestProject.Create(FileName);
    ProjectRef := Project;
    { The IDE lists the project file among its modules too. }
    for I := 0 to Units.Count - 1 do
    begin
      Form := '';
      if Forms.IndexOf(ChangeFileExt(Units[I], '.dfm')) >= 0 then
        Form := ChangeFileExt(ExtractFileName(Units[I]), '') + 'Form';
      Project.FInfos.Add(TTestModuleInfo.Create(Units[I], Form) as IOTAModuleInfo);
    end;
    Ide.AddModule(ProjectRef);
  finally
    Units.Free;
    Forms.Free;
    Warnings.Free;
  end;
  Say('ide: project ' + FileName + ' open, ' + IntToStr(Project.GetModuleCount) + ' modules');
  Ide.FileNotification(ofnFileOpened, FileName);
end;

procedure CloseProject;
var
  I: Integer;
  M: IOTAModule;
begin
  if ProjectRef = nil then
  begin
    Fail('no project is open');
    Exit;
  end;
  if Ide.FileNotification(ofnFileClosing, Project.GetFileName) then
  begin
    Say('ide: the project stays open');
    Exit;
  end;
  for I := Ide.GetModuleCount - 1 downto 0 do
  begin
    M := Ide.GetModule(I);
    if M <> IOTAModule(ProjectRef) then
    begin
      Ide.FileNotification(ofnFileClosing, M.GetFileName);
      Ide.RemoveModule(M);
    end;
  end;
  M := nil;
  Ide.RemoveModule(ProjectRef);
  Project.NotifyDestroyed;
  Say('ide: project closed');
  ProjectRef := nil;
  Project := nil;
end;

var
  Modules: TList; { the TTestModule objects open in the editor }

function FindOpen(const FileName: string): TTestModule;
var
  I: Integer;
begin
  for I := 0 to Modules.Count - 1 do
  begin
    Result := TTestModule(Modules[I]);
    if AnsiCompareText(Result.FFileName, FileName) = 0 then
      Exit;
  end;
  Result := nil;
end;

procedure OpenFile(const FileName: string);
var
  M: TTestModule;
begin
  Ide.FileNotification(ofnFileOpening, FileName);
  M := TTestModule.Create(FileName);
  M._AddRef;
  Modules.Add(M);
  Ide.AddModule(M);
  Ide.FileNotification(ofnFileOpened, FileName);
end;

procedure CloseEditorFile(const FileName: string);
var
  M: TTestModule;
begin
  M := FindOpen(FileName);
  if M = nil then
  begin
    Fail(FileName + ' is not open');
    Exit;
  end;
  Ide.FileNotification(ofnFileClosing, FileName);
  Ide.RemoveModule(M);
  Modules.Remove(M);
  M._Release;
end;

type
  TOpeningThread = class(TThread)
  private
    FFileName: string;
  protected
    procedure Execute; override;
  public
    ThreadId: DWORD;
  end;

procedure TOpeningThread.Execute;
begin
  ThreadId := GetCurrentThreadId;
  Ide.FileNotification(ofnFileOpening, FFileName);
  Ide.FileNotification(ofnFileOpened, FFileName);
end;

procedure OpenFileOnThread(const FileName: string);
var
  T: TOpeningThread;
  M: TTestModule;
begin
  M := TTestModule.Create(FileName);
  M._AddRef;
  Modules.Add(M);
  Ide.AddModule(M);
  T := TOpeningThread.Create(True);
  T.FFileName := FileName;
  T.Start;
  { The IDE's main thread goes on pumping its messages meanwhile. }
  while WaitForSingleObject(T.Handle, 10) = WAIT_TIMEOUT do
    PumpPending;
  Say('ide: ' + FileName + ' opened on a worker thread');
  T.Free;
end;

var
  LaterFile: string;

procedure LaterTimer(Wnd: HWND; Msg: UINT; Id: UINT_PTR; Time: DWORD); stdcall;
begin
  KillTimer(Wnd, Id);
  Say('ide: the timer opens ' + LaterFile);
  OpenFile(LaterFile);
  LaterFile := '';
end;

procedure ChangeOnDisk(const FileName: string);
var
  F: TextFile;
begin
  AssignFile(F, FileName);
  Append(F);
  WriteLn(F, '// Changed by hand.');
  CloseFile(F);
end;

procedure RunCommand(const Command: string);
var
  Colon, I: Integer;
  Verb, Arg: string;
  M: TTestModule;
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
      Fail('expect needs --dialogs')
    else if DialogsExpect(PAnsiChar(AnsiString('expect ' +
      StringReplace(Arg, '''', '"', [rfReplaceAll])))) = 0 then
      Fail('the answer ' + Arg + ' is not understood');
    Exit;
  end;
  Say('> ' + Command);
  if (LaterFile <> '') and (Verb <> 'laterfile') then
    SetTimer(Ide.FWindow, 1, 1, @LaterTimer);
  try
    if Verb = 'start' then
    begin
      CorvidWizard.Register;
      Say('ide: ' + IntToStr(StandInWizardCount) + ' wizard registered, ' +
        IntToStr(Ide.NotifierCount) + ' IDE notifier');
    end
    else if Verb = 'menus' then
      PrintMenus
    else if Verb = 'menu' then
      PickMenu(Arg)
    else if Verb = 'open' then
      OpenProject(FileArg(Arg))
    else if Verb = 'closeproject' then
      CloseProject
    else if Verb = 'openfile' then
      OpenFile(FileArg(Arg))
    else if Verb = 'threadopen' then
      OpenFileOnThread(FileArg(Arg))
    else if Verb = 'laterfile' then
      LaterFile := FileArg(Arg) { the timer is set as the next command starts }
    else if Verb = 'closefile' then
      CloseEditorFile(FileArg(Arg))
    else if (Verb = 'addunit') or (Verb = 'removeunit') then
    begin
      if Project = nil then
        Fail('no project is open')
      else
      begin
        I := Project.IndexOfUnit(FileArg(Arg));
        if Verb = 'addunit' then
          Project.FInfos.Add(TTestModuleInfo.Create(FileArg(Arg), '') as IOTAModuleInfo)
        else if I < 0 then
          Fail(Arg + ' is not in the project')
        else
          Project.FInfos.Delete(I);
        Project.NotifyModified;
      end;
    end
    else if Verb = 'dirty' then
    begin
      M := FindOpen(FileArg(Arg));
      if M = nil then
        Fail(Arg + ' is not open')
      else
        M.FEditorObject.FModified := True;
    end
    else if Verb = 'change' then
      ChangeOnDisk(FileArg(Arg))
    else if Verb = 'quit' then
    begin
      if (ProjectRef <> nil) then
        CloseProject;
      StandInReleaseWizards;
      Say('ide: package unloaded, ' + IntToStr(Ide.NotifierCount) + ' IDE notifier left');
      if SourceControlMenu <> nil then
        Fail('the Source Control menu outlived the package');
    end
    else
      Fail('unknown command ' + Command);
  except
    on E: Exception do
      Fail(Command + ': ' + E.ClassName + ': ' + E.Message);
  end;
  PumpPending;
  if Assigned(DialogsAfterCommand) then
    Inc(Failures, DialogsAfterCommand());
end;

var
  I, First: Integer;
  DialogsPath: string;
  DialogsModule: HMODULE;
  IdeRef: IBorlandIDEServices;
begin
  Failures := 0;
  Modules := TList.Create;
  First := 1;
  DialogsPath := '';
  if (ParamCount >= 2) and (ParamStr(1) = '--dialogs') then
  begin
    DialogsPath := ParamStr(2);
    First := 3;
  end;
  if First > ParamCount then
  begin
    Say('usage: TestIde [--dialogs HELPER.dll] COMMAND...');
    Halt(2);
  end;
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
    begin
      Say('TestIde: the dialog helper ' + DialogsPath + ' cannot be loaded');
      Halt(2);
    end;
  end;
  Ide := TTestIde.Create(CreateMainWindow);
  IdeRef := Ide;
  BorlandIDEServices := IdeRef;
  Say('ide: main thread ' + IntToStr(GetCurrentThreadId));
  for I := First to ParamCount do
    RunCommand(ParamStr(I));
  StandInReleaseWizards;
  if Assigned(DialogsFinish) then
    Inc(Failures, DialogsFinish());
  if Failures > 0 then
  begin
    Say(IntToStr(Failures) + ' failure(s)');
    Halt(1);
  end;
end.
