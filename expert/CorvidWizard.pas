{ CorvidWizard: the Corvid expert inside the Delphi IDE.

  At start-up it loads ZEZirovo.dll from the package's own folder. When the
  library is missing or too old the user is told so, once, and nothing else
  is added to the IDE. Otherwise it adds the Source Control menu and
  forwards the IDE's notifications to the library's entry points:

    the project file (.dpr, .dpk) opening / opened    CDelDadorerOpening / CDelDadorerOpened
    the project file closing                          CDelDadorerClosing (-1 keeps it open)
    any other file opening / opened / closing         CDelFileOpening / CDelFileOpened / CDelFileClosing
    a unit added to / removed from the project        CDelAddToDadorer / CDelRemovedFromDadorer
    the package unloaded (the IDE shutting down)      CDelShutDown, then the library is freed

  Every call runs on the IDE's main thread, one at a time: a notification
  raised on another thread is carried to the main thread first, and one that
  arrives while the library is inside a call (its dialogs pump messages) is
  kept and forwarded, in order, when that call has returned. }
unit CorvidWizard;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows, Messages, SysUtils, Classes, Menus, ToolsAPI, ZEZirovoApi, CorvidHost;

type
  TCorvidEvent = (ceProjectOpening, ceProjectOpened, ceProjectClosing,
    ceFileOpening, ceFileOpened, ceFileClosing, ceFileAdded, ceFileRemoved,
    ceOpen, ceCreate, ceCheckIn, ceCheckOut, ceSelectSubproject, ceClose,
    ceCorvid);

  TCorvidExpert = class;

  { Watches the open project for units added and removed: the IDE tells
    that the project changed, and the expert compares its units with the
    ones it knew. }
  TProjectWatch = class(TNotifierObject, IOTANotifier, IOTAModuleNotifier)
  private
    FExpert: TCorvidExpert;
  public
    constructor Create(Expert: TCorvidExpert);
    procedure Modified;
    procedure Destroyed;
    function CheckOverwrite: Boolean;
    procedure ModuleRenamed(const NewName: string);
  end;

  TIdeWatch = class(TNotifierObject, IOTANotifier, IOTAIDENotifier)
  private
    FExpert: TCorvidExpert;
  public
    constructor Create(Expert: TCorvidExpert);
    procedure FileNotification(NotifyCode: TOTAFileNotification;
      const FileName: string; var Cancel: Boolean);
    procedure BeforeCompile(const Project: IOTAProject; var Cancel: Boolean);
    procedure AfterCompile(Succeeded: Boolean);
  end;

  TCorvidExpert = class(TNotifierObject, IOTANotifier, IOTAWizard)
  private
    FLibrary: TZEZirovoLibrary;
    FHostObject: TCorvidHost;
    FHost: IIdeHost;
    FMainThread: DWORD;
    FRelay: HWND;
    FBusy: Boolean;
    FPending: TStringList;
    FMenu: TMenuItem;
    FItems: array[ceOpen..ceCorvid] of TMenuItem;
    FIdeNotifier: Integer;
    FProjectFile: string;
    FProjectModule: IOTAProject;
    FProjectNotifier: Integer;
    FUnits: TStringList;
    FShutDown: Boolean;
    procedure AddMenu;
    procedure RemoveMenu;
    procedure MenuPopup(Sender: TObject);
    procedure MenuClick(Sender: TObject);
    function Call(Event: TCorvidEvent; const FileName: string): Integer;
    procedure DrainPending;
    procedure WatchProject(const FileName: string);
    procedure UnwatchProject;
    procedure ReadUnits(List: TStrings);
  public
    constructor Create;
    destructor Destroy; override;
    { Forwards one IDE event to its entry point, on the main thread; the
      entry point's answer (CDelDadorerClosing, CDelCheckOut), else 0. }
    function ForwardEvent(Event: TCorvidEvent; const FileName: string): Integer;
    procedure FileNotification(NotifyCode: TOTAFileNotification;
      const FileName: string; var Cancel: Boolean);
    { The project's units against the ones known: adds and removes. }
    procedure ProjectChanged;
    procedure ProjectGone;
    { CDelShutDown and the library freed; the menu and notifiers removed. }
    procedure ShutDown;
    function Loaded: Boolean;
    { IOTAWizard }
    function GetIDString: string;
    function GetName: string;
    function GetState: TWizardState;
    procedure Execute;
    procedure Destroyed;
  end;

const
  CorvidMenuCaption = 'Source &Control';
  CorvidCommandCaptions: array[ceOpen..ceCorvid] of string = (
    '&Open Project...', 'C&reate Project...', 'Check &In...', 'Check O&ut...',
    'Select &Subproject...', 'C&lose Project', '&Corvid');

procedure Register;

implementation

const
  WM_CORVID_FORWARD = WM_USER + 301;
  RelayClass = 'TCorvidExpertRelay';

type
  PForwardRequest = ^TForwardRequest;
  TForwardRequest = record
    Event: TCorvidEvent;
    FileName: string;
    Result: Integer;
  end;

var
  { The one expert of this package: the relay window's procedure finds it
    here. }
  TheExpert: TCorvidExpert;

function RelayProc(Wnd: HWND; Msg: UINT; WParam: WPARAM; LParam: LPARAM): LRESULT; stdcall;
var
  Request: PForwardRequest;
begin
  if (Msg = WM_CORVID_FORWARD) and (TheExpert <> nil) then
  begin
    Request := PForwardRequest(LParam);
    Request^.Result := TheExpert.ForwardEvent(Request^.Event, Request^.FileName);
    Result := 0;
  end
  else
    Result := DefWindowProc(Wnd, Msg, WParam, LParam);
end;

function CreateRelayWindow: HWND;
var
  WC: TWndClass;
begin
  FillChar(WC, SizeOf(WC), 0);
  WC.lpfnWndProc := @RelayProc;
  WC.hInstance := HInstance;
  WC.lpszClassName := RelayClass;
  Windows.RegisterClass(WC);
  Result := CreateWindowEx(0, RelayClass, 'Corvid', WS_POPUP, 0, 0, 0, 0, 0, 0, HInstance, nil);
end;

function PackageFolder: string;
var
  Name: array[0..MAX_PATH] of Char;
  N: DWORD;
begin
  N := GetModuleFileName(HInstance, Name, MAX_PATH);
  SetString(Result, Name, N);
  Result := ExtractFilePath(Result);
end;

function StripAmpersand(const S: string): string;
begin
  Result := StringReplace(S, '&', '', [rfReplaceAll]);
end;

{ TProjectWatch }

constructor TProjectWatch.Create(Expert: TCorvidExpert);
begin
  inherited Create;
  FExpert := Expert;
end;

procedure TProjectWatch.Modified;
begin
  if FExpert <> nil then
    FExpert.ProjectChanged;
end;

procedure TProjectWatch.Destroyed;
begin
  if FExpert <> nil then
    FExpert.ProjectGone;
  FExpert := nil;
end;

function TProjectWatch.CheckOverwrite: Boolean;
begin
  Result := True;
end;

procedure TProjectWatch.ModuleRenamed(const NewName: string);
begin
end;

{ TIdeWatch }

constructor TIdeWatch.Create(Expert: TCorvidExpert);
begin
  inherited Create;
  FExpert := Expert;
end;

procedure TIdeWatch.FileNotification(NotifyCode: TOTAFileNotification;
  const FileName: string; var Cancel: Boolean);
begin
  if FExpert <> nil then
    FExpert.FileNotification(NotifyCode, FileName, Cancel);
end;

procedure TIdeWatch.BeforeCompile(const Project: IOTAProject; var Cancel: Boolean);
begin
end;

procedure TIdeWatch.AfterCompile(Succeeded: Boolean);
begin
end;

{ TCorvidExpert }

constructor TCorvidExpert.Create;
var
  Services: IOTAServices;
  Project: IOTAProject;
begin
  inherited Create;
  FMainThread := GetCurrentThreadId;
  FPending := TStringList.Create;
  FUnits := TStringList.Create;
  FIdeNotifier := -1;
  FProjectNotifier := -1;
  FLibrary := TZEZirovoLibrary.Create;
  if not FLibrary.Load(PackageFolder + ZEZirovoDllName) then
  begin
    MessageBox(IdeMainWindow, PChar(FLibrary.ErrorText + '.'#13#10#13#10 +
      'Corvid''s Source Control menu is not added to the IDE. Put the ' +
      'ZEZirovo.dll of this release beside the package (in ' + PackageFolder +
      ') and start Delphi again.'), 'Corvid', MB_OK or MB_ICONERROR);
    FShutDown := True;
    Exit;
  end;
  TheExpert := Self;
  FRelay := CreateRelayWindow;
  FHostObject := TCorvidHost.Create;
  FHost := FHostObject; { our own reference: the library counts none }
  AddMenu;
  if Supports(BorlandIDEServices, IOTAServices, Services) then
    FIdeNotifier := Services.AddNotifier(TIdeWatch.Create(Self));
  { Installed while a project is open: the library learns of it now. }
  Project := ActiveProject;
  if Project <> nil then
  begin
    WatchProject(Project.GetFileName);
    ForwardEvent(ceProjectOpened, Project.GetFileName);
  end;
end;

destructor TCorvidExpert.Destroy;
begin
  ShutDown;
  FLibrary.Free;
  FPending.Free;
  FUnits.Free;
  inherited Destroy;
end;

function TCorvidExpert.Loaded: Boolean;
begin
  Result := (FLibrary <> nil) and FLibrary.Loaded and not FShutDown;
end;

procedure TCorvidExpert.ShutDown;
var
  Services: IOTAServices;
begin
  if FShutDown then
    Exit;
  DrainPending;
  FShutDown := True;
  RemoveMenu;
  UnwatchProject;
  if (FIdeNotifier >= 0) and Supports(BorlandIDEServices, IOTAServices, Services) then
    Services.RemoveNotifier(FIdeNotifier);
  FIdeNotifier := -1;
  try
    FLibrary.CDelShutDown;
  finally
    FLibrary.Unload;
    FHost := nil;
    FHostObject := nil;
    if FRelay <> 0 then
      DestroyWindow(FRelay);
    FRelay := 0;
    if TheExpert = Self then
      TheExpert := nil;
  end;
end;

procedure TCorvidExpert.AddMenu;
var
  NTA: INTAServices;
  Bar: TMenuItem;
  Event: TCorvidEvent;
  Item: TMenuItem;
  I, At: Integer;
begin
  if not Supports(BorlandIDEServices, INTAServices, NTA) or (NTA.MainMenu = nil) then
    Exit;
  Bar := NTA.MainMenu.Items;
  FMenu := TMenuItem.Create(nil);
  FMenu.Caption := CorvidMenuCaption;
  FMenu.OnClick := MenuPopup;
  for Event := ceOpen to ceCorvid do
  begin
    if Event in [ceCheckIn, ceCorvid] then
    begin
      Item := TMenuItem.Create(nil);
      Item.Caption := '-';
      FMenu.Add(Item);
    end;
    Item := TMenuItem.Create(nil);
    Item.Caption := CorvidCommandCaptions[Event];
    Item.Tag := Ord(Event);
    Item.OnClick := MenuClick;
    FMenu.Add(Item);
    FItems[Event] := Item;
  end;
  { Before Tools, where the IDE has it; else before the last (Help). }
  At := Bar.Count;
  for I := 0 to Bar.Count - 1 do
    if StripAmpersand(Bar[I].Caption) = 'Tools' then
      At := I;
  if (At = Bar.Count) and (At > 0) then
    At := Bar.Count - 1;
  Bar.Insert(At, FMenu);
end;

procedure TCorvidExpert.RemoveMenu;
var
  Event: TCorvidEvent;
begin
  for Event := ceOpen to ceCorvid do
    FItems[Event] := nil;
  FMenu.Free; { takes its items and leaves the menu bar }
  FMenu := nil;
end;

procedure TCorvidExpert.MenuPopup(Sender: TObject);
var
  Live, HaveProject: Boolean;
  Event: TCorvidEvent;
begin
  Live := Loaded and (FLibrary.CDelTestExistenceOfSession <> 0) and not FBusy;
  HaveProject := ActiveProject <> nil;
  for Event := ceOpen to ceCorvid do
    if FItems[Event] <> nil then
      FItems[Event].Enabled := Live and
        (HaveProject or (Event in [ceClose, ceSelectSubproject, ceCorvid]));
end;

procedure TCorvidExpert.MenuClick(Sender: TObject);
begin
  if Sender is TMenuItem then
    ForwardEvent(TCorvidEvent(TMenuItem(Sender).Tag), '');
end;

procedure TCorvidExpert.ReadUnits(List: TStrings);
var
  I: Integer;
  Name: string;
  Info: IOTAModuleInfo;
begin
  List.Clear;
  if FProjectModule = nil then
    Exit;
  for I := 0 to FProjectModule.GetModuleCount - 1 do
  begin
    Info := FProjectModule.GetModule(I);
    if Info = nil then
      Continue;
    Name := Info.FileName;
    if (Name <> '') and (AnsiCompareText(Name, FProjectFile) <> 0) then
      List.Add(Name);
  end;
end;

procedure TCorvidExpert.WatchProject(const FileName: string);
begin
  UnwatchProject;
  FProjectModule := FindProject(FileName);
  if FProjectModule = nil then
    Exit;
  FProjectFile := FProjectModule.GetFileName;
  FProjectNotifier := FProjectModule.AddNotifier(TProjectWatch.Create(Self));
  ReadUnits(FUnits);
end;

procedure TCorvidExpert.UnwatchProject;
begin
  if (FProjectModule <> nil) and (FProjectNotifier >= 0) then
    FProjectModule.RemoveNotifier(FProjectNotifier);
  FProjectNotifier := -1;
  FProjectModule := nil;
  FProjectFile := '';
  FUnits.Clear;
end;

procedure TCorvidExpert.ProjectGone;
begin
  FProjectNotifier := -1;
  FProjectModule := nil;
  FProjectFile := '';
  FUnits.Clear;
end;

procedure TCorvidExpert.ProjectChanged;
var
  Current: TStringList;
  I: Integer;
begin
  if not Loaded or (FProjectModule = nil) then
    Exit;
  Current := TStringList.Create;
  try
    ReadUnits(Current);
    for I := 0 to FUnits.Count - 1 do
      if IndexOfText(Current, FUnits[I]) < 0 then
        ForwardEvent(ceFileRemoved, FUnits[I]);
    for I := 0 to Current.Count - 1 do
      if IndexOfText(FUnits, Current[I]) < 0 then
        ForwardEvent(ceFileAdded, Current[I]);
    FUnits.Assign(Current);
  finally
    Current.Free;
  end;
end;

procedure TCorvidExpert.FileNotification(NotifyCode: TOTAFileNotification;
  const FileName: string; var Cancel: Boolean);
var
  Project: Boolean;
begin
  if not Loaded then
    Exit;
  if LowerCase(ExtractFileExt(FileName)) = '.bpg' then
    Exit; { a project group: its projects come one by one }
  Project := IsProjectFile(FileName);
  try
    case NotifyCode of
      ofnFileOpening:
        if Project then
          ForwardEvent(ceProjectOpening, FileName)
        else
          ForwardEvent(ceFileOpening, FileName);
      ofnFileOpened:
        if Project then
        begin
          WatchProject(FileName);
          ForwardEvent(ceProjectOpened, FileName);
        end
        else
          ForwardEvent(ceFileOpened, FileName);
      ofnFileClosing:
        if Project then
        begin
          if ForwardEvent(ceProjectClosing, FileName) = ZEZirovoVetoClose then
            Cancel := True
          else if AnsiCompareText(FileName, FProjectFile) = 0 then
            UnwatchProject;
        end
        else
          ForwardEvent(ceFileClosing, FileName);
    end;
  except
    on E: Exception do
      MessageBox(IdeMainWindow, PChar('Corvid: ' + E.Message), 'Corvid', MB_OK or MB_ICONERROR);
  end;
end;

function TCorvidExpert.ForwardEvent(Event: TCorvidEvent; const FileName: string): Integer;
var
  Request: TForwardRequest;
begin
  Result := 0;
  if not Loaded then
    Exit;
  if GetCurrentThreadId <> FMainThread then
  begin
    { The relay window belongs to the main thread: SendMessage runs the
      call there and waits for it. }
    Request.Event := Event;
    Request.FileName := FileName;
    Request.Result := 0;
    SendMessage(FRelay, WM_CORVID_FORWARD, 0, LPARAM(@Request));
    Result := Request.Result;
    Exit;
  end;
  if FBusy then
  begin
    { Inside a call of the library: after it, in order. A close that
      arrives now cannot be asked about, and goes ahead. }
    FPending.AddObject(FileName, TObject(Ord(Event)));
    Exit;
  end;
  Result := Call(Event, FileName);
  DrainPending;
end;

procedure TCorvidExpert.DrainPending;
var
  Event: TCorvidEvent;
  FileName: string;
begin
  while (FPending.Count > 0) and not FBusy and Loaded do
  begin
    Event := TCorvidEvent(Integer(FPending.Objects[0]));
    FileName := FPending[0];
    FPending.Delete(0);
    Call(Event, FileName);
  end;
end;

function TCorvidExpert.Call(Event: TCorvidEvent; const FileName: string): Integer;
begin
  Result := 0;
  FHostObject.BeginEvent(FileName);
  FBusy := True;
  try
    case Event of
      ceProjectOpening: FLibrary.CDelDadorerOpening(FHost);
      ceProjectOpened: FLibrary.CDelDadorerOpened(FHost);
      ceProjectClosing: Result := FLibrary.CDelDadorerClosing(FHost);
      ceFileOpening: FLibrary.CDelFileOpening(FHost);
      ceFileOpened: FLibrary.CDelFileOpened(FHost);
      ceFileClosing: FLibrary.CDelFileClosing(FHost);
      ceFileAdded: FLibrary.CDelAddToDadorer(FHost);
      ceFileRemoved: FLibrary.CDelRemovedFromDadorer(FHost);
      ceOpen: FLibrary.CDelOpenDadorer(FHost, 0);
      ceCreate: FLibrary.CDelCreateDadorer(FHost);
      ceCheckIn: FLibrary.CDelCheckIn(FHost);
      ceCheckOut: Result := FLibrary.CDelCheckOut(FHost);
      ceSelectSubproject: FLibrary.CDelSelectSubproject;
      ceClose: FLibrary.CDelCloseDadorer;
      ceCorvid: FLibrary.CDelCorvid(FHost);
    end;
  finally
    FBusy := False;
    FHostObject.EndEvent;
  end;
  FHostObject.ApplyHandBacks;
end;

function TCorvidExpert.GetIDString: string;
begin
  Result := 'Tallowin.Corvid';
end;

function TCorvidExpert.GetName: string;
begin
  Result := 'Corvid';
end;

function TCorvidExpert.GetState: TWizardState;
begin
  Result := [wsEnabled];
end;

procedure TCorvidExpert.Execute;
begin
end;

procedure TCorvidExpert.Destroyed;
begin
  ShutDown;
end;

procedure Register;
begin
  RegisterPackageWizard(TCorvidExpert.Create);
end;

end.
