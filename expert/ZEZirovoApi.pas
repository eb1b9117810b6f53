{ ZEZirovoApi: ZEZirovo.dll for the author of a Delphi IDE expert.

  Add this unit to the expert's package or DLL. It declares the host
  interface that the library calls back (IIdeHost) and loads the library's
  twenty entry points at run time, so that the expert can tell the user
  plainly when ZEZirovo.dll is missing or too old instead of failing to load
  itself.

  Written in the Delphi 7 language (no generics, anonymous methods or inline
  variables); Free Pascal compiles it unchanged in Delphi mode.

  Which IDE event or menu command calls which entry point
  -------------------------------------------------------
    IDE event / command                          entry point            returns
    project opened (after the IDE loaded it)     CDelDadorerOpened      -
       (opens the bound Corvid project, logging on, or asks for one)
    project about to open                        CDelDadorerOpening     -
    project about to close                       CDelDadorerClosing     0, or -1: keep it open
    project changed (options, files)             CDelDadorerChange      -
    file about to open / opened / about to close CDelFileOpening,
                                                 CDelFileOpened,
                                                 CDelFileClosing        -
    file added to the project                    CDelAddToDadorer       -
    file removed from the project                CDelRemovedFromDadorer -
    IDE shutting down (before FreeLibrary)       CDelShutDown           -
    Source Control > Open Project...             CDelOpenDadorer        -
       (UseBinding 1: open the project the IDE project is bound to without
        asking; 0: always let the user choose)
    Source Control > Create Project...           CDelCreateDadorer      -
    Source Control > Close Project               CDelCloseDadorer       -
    Source Control > Check In...                 CDelCheckIn            -
    Source Control > Check Out...                CDelCheckOut           number of files checked out
    Source Control > Select Subproject...        CDelSelectSubproject   -
    Source Control > Corvid                      CDelCorvid             -
    (enable the menu while a session exists)     CDelTestExistenceOfSession  1 or 0
    the library's project file list, entry N     GetFile(N), N from 1   text, '' past the end
    a check that the library answers at all      GetFileTest            'Test String'

  The rules
  ---------
  * Everything runs on the IDE's main thread, one call at a time. The
    library shows its dialogs modally over IIdeHost.ParentWindow and pumps
    messages while they are up; never call it from a worker thread or from
    inside another of its calls (a NotifyFileChanged, for example).
  * Texts are ANSI (the system code page), NUL-terminated. A text the host
    returns (DadorerFileName, PrimaryFileName, EventFileName, ...) must
    outlive the host method, at least until the entry point that asked for
    it returns; the library copies it at once and never frees it. Keep it in
    a field of the host object, never in a local string, which dies with
    the method.
  * The FileName given to NotifyFileChanged belongs to the library and is
    gone when the method returns: copy it (string(FileName) does).
  * The library borrows the host object for the length of one call and does
    not count references on it. The expert must hold a reference of its own
    while the call runs (an IIdeHost variable or field), or a
    TInterfacedObject would be freed under the library's feet.
  * CDelDadorerClosing may refuse the close: when files need checking in it
    asks "Do you want to check in files now ?", and -1 (the user pressed
    Cancel) means the IDE must keep the project open. After it returned 0
    the library ignores the next CDelRemovedFromDadorer.
  * The library ignores the first CDelAddToDadorer after it was loaded.
  * CDelCheckIn and CDelCheckOut open the bound project first when none is
    open, read the project's files through the two enumerations, and after
    their dialog closed call NotifyFileChanged once per file whose state
    they changed, with the name as their dialog lists it (the file name,
    not always a full path).
  * After CDelShutDown only CDelTestExistenceOfSession, GetFile and
    GetFileTest may be called; then FreeLibrary. }
unit ZEZirovoApi;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows, SysUtils;

const
  ZEZirovoDllName = 'ZEZirovo.dll';
  { CDelDadorerClosing's answer when the project must stay open. }
  ZEZirovoVetoClose = -1;

type
  { The IDE as the library sees it. Slot order, stdcall and the Reserved
    arguments must stay as they are: the library calls these through the
    interface's method table. Reserved is always 0. }
  IIdeHost = interface(IUnknown)
    { The state of FileName changed (checked in, checked out, unlocked,
      made read-only): reload it from disk. Called after the Check In or
      Check Out dialog closed, once per file, with the name as the dialog
      listed it. Copy FileName. }
    procedure NotifyFileChanged(Reserved: Integer; FileName: PAnsiChar); stdcall;
    { The IDE's main window: owner of the library's dialogs. }
    function ParentWindow(Reserved: Integer): HWND; stdcall;
    { Full paths of the project's files in two lists, indexes from 0; the
      library merges them. Units first, forms second is the usual split.
      An empty text is skipped. }
    function PrimaryFileName(Reserved: Integer; Index: Integer): PAnsiChar; stdcall;
    function SecondaryFileName(Reserved: Integer; Index: Integer): PAnsiChar; stdcall;
    { Full path of the IDE's current project file (.dpr, .dpk). }
    function DadorerFileName(Reserved: Integer): PAnsiChar; stdcall;
    function PrimaryFileCount(Reserved: Integer): Integer; stdcall;
    function SecondaryFileCount(Reserved: Integer): Integer; stdcall;
    { A slot of the IDE's own; the library never calls it. }
    procedure Reserved1; stdcall;
    { Full path of the file that the current add, remove, open or close
      event concerns. }
    function EventFileName: PAnsiChar; stdcall;
  end;

  { The exported functions as the library declares them: C calling
    convention, the host passed as a plain interface pointer (no reference
    counting across the call). }
  TCDelHostProc = procedure(Host: Pointer); cdecl;
  TCDelHostFunc = function(Host: Pointer): Integer; cdecl;
  TCDelOpenProc = procedure(Host: Pointer; UseBinding: Integer); cdecl;
  TCDelProc = procedure; cdecl;
  TCDelFunc = function: Integer; cdecl;
  TGetFileFunc = function(Index: Integer): PAnsiChar; cdecl;
  TGetFileTestFunc = function: PAnsiChar; cdecl;

  { ZEZirovo.dll loaded at run time. Load fails, with a message in
    ErrorText and nothing left loaded, when the DLL cannot be loaded or lacks
    any of the twenty entry points (an older library). }
  TZEZirovoLibrary = class
  private
    FModule: HMODULE;
    FPath: string;
    FErrorText: string;
    FCreateDadorer: TCDelHostProc;
    FOpenDadorer: TCDelOpenProc;
    FCloseDadorer: TCDelProc;
    FDadorerOpening: TCDelHostProc;
    FDadorerOpened: TCDelHostProc;
    FDadorerClosing: TCDelHostFunc;
    FDadorerChange: TCDelHostProc;
    FFileOpening: TCDelHostProc;
    FFileOpened: TCDelHostProc;
    FFileClosing: TCDelHostProc;
    FAddToDadorer: TCDelHostProc;
    FRemovedFromDadorer: TCDelHostProc;
    FCheckIn: TCDelHostProc;
    FCheckOut: TCDelHostFunc;
    FSelectSubproject: TCDelProc;
    FShutDown: TCDelProc;
    FTestExistenceOfSession: TCDelFunc;
    FCorvid: TCDelHostProc;
    FGetFile: TGetFileFunc;
    FGetFileTest: TGetFileTestFunc;
    procedure ClearEntries;
    procedure NeedLoaded;
  public
    destructor Destroy; override;
    { Loads the library from Path (a full path, or a name the system
      searches for). True when all twenty entry points were found. }
    function Load(const Path: string): Boolean;
    { Frees the library. Call CDelShutDown first. }
    procedure Unload;
    function Loaded: Boolean;
    property Path: string read FPath;
    property ErrorText: string read FErrorText;

    { The entry points. Each raises EZEZirovoNotLoaded when the library is
      not loaded; none lets an exception of the library's own through. }
    procedure CDelCreateDadorer(const Host: IIdeHost);
    procedure CDelOpenDadorer(const Host: IIdeHost; UseBinding: Integer);
    procedure CDelCloseDadorer;
    procedure CDelDadorerOpening(const Host: IIdeHost);
    procedure CDelDadorerOpened(const Host: IIdeHost);
    function CDelDadorerClosing(const Host: IIdeHost): Integer;
    procedure CDelDadorerChange(const Host: IIdeHost);
    procedure CDelFileOpening(const Host: IIdeHost);
    procedure CDelFileOpened(const Host: IIdeHost);
    procedure CDelFileClosing(const Host: IIdeHost);
    procedure CDelAddToDadorer(const Host: IIdeHost);
    procedure CDelRemovedFromDadorer(const Host: IIdeHost);
    procedure CDelCheckIn(const Host: IIdeHost);
    function CDelCheckOut(const Host: IIdeHost): Integer;
    procedure CDelSelectSubproject;
    procedure CDelShutDown;
    function CDelTestExistenceOfSession: Integer;
    procedure CDelCorvid(const Host: IIdeHost);
    { The library's copy of the text, valid until its file list is next
      rebuilt; '' for an index out of range. }
    function GetFile(Index: Integer): string;
    function GetFileTest: string;
  end;

  EZEZirovoNotLoaded = class(Exception);

const
  { The twenty exported names, in the order of TZEZirovoLibrary's fields. }
  ZEZirovoEntryNames: array[0..19] of PAnsiChar = (
    'CDelCreateDadorer', 'CDelOpenDadorer', 'CDelCloseDadorer',
    'CDelDadorerOpening', 'CDelDadorerOpened', 'CDelDadorerClosing',
    'CDelDadorerChange', 'CDelFileOpening', 'CDelFileOpened',
    'CDelFileClosing', 'CDelAddToDadorer', 'CDelRemovedFromDadorer',
    'CDelCheckIn', 'CDelCheckOut', 'CDelSelectSubproject', 'CDelShutDown',
    'CDelTestExistenceOfSession', 'CDelCorvid', 'GetFile', 'GetFileTest');

implementation

destructor TZEZirovoLibrary.Destroy;
begin
  Unload;
  inherited Destroy;
end;

procedure TZEZirovoLibrary.ClearEntries;
begin
  FCreateDadorer := nil;
  FOpenDadorer := nil;
  FCloseDadorer := nil;
  FDadorerOpening := nil;
  FDadorerOpened := nil;
  FDadorerClosing := nil;
  FDadorerChange := nil;
  FFileOpening := nil;
  FFileOpened := nil;
  FFileClosing := nil;
  FAddToDadorer := nil;
  FRemovedFromDadorer := nil;
  FCheckIn := nil;
  FCheckOut := nil;
  FSelectSubproject := nil;
  FShutDown := nil;
  FTestExistenceOfSession := nil;
  FCorvid := nil;
  FGetFile := nil;
  FGetFileTest := nil;
end;

{ The system's text for an error code, without its closing full stop. }
function SystemErrorText(Code: DWORD): string;
begin
  Result := Trim(SysErrorMessage(Code));
  while (Result <> '') and (Result[Length(Result)] = '.') do
    SetLength(Result, Length(Result) - 1);
end;

function TZEZirovoLibrary.Load(const Path: string): Boolean;
var
  Entries: array[0..19] of Pointer;
  Missing: string;
  I: Integer;
  Code: DWORD;
begin
  Unload;
  FErrorText := '';
  FModule := LoadLibraryA(PAnsiChar(AnsiString(Path)));
  if FModule = 0 then
  begin
    Code := GetLastError;
    FErrorText := 'ZEZirovo.dll could not be loaded from ' + Path + ': ' +
      SystemErrorText(Code) + ' (error ' + IntToStr(Integer(Code)) + ')';
    Result := False;
    Exit;
  end;
  Missing := '';
  for I := Low(Entries) to High(Entries) do
  begin
    Entries[I] := GetProcAddress(FModule, ZEZirovoEntryNames[I]);
    if Entries[I] = nil then
    begin
      if Missing <> '' then
        Missing := Missing + ', ';
      Missing := Missing + string(ZEZirovoEntryNames[I]);
    end;
  end;
  if Missing <> '' then
  begin
    FreeLibrary(FModule);
    FModule := 0;
    FErrorText := 'The ZEZirovo.dll at ' + Path +
      ' is too old for this expert: it lacks ' + Missing;
    Result := False;
    Exit;
  end;
  FPath := Path;
  @FCreateDadorer := Entries[0];
  @FOpenDadorer := Entries[1];
  @FCloseDadorer := Entries[2];
  @FDadorerOpening := Entries[3];
  @FDadorerOpened := Entries[4];
  @FDadorerClosing := Entries[5];
  @FDadorerChange := Entries[6];
  @FFileOpening := Entries[7];
  @FFileOpened := Entries[8];
  @FFileClosing := Entries[9];
  @FAddToDadorer := Entries[10];
  @FRemovedFromDadorer := Entries[11];
  @FCheckIn := Entries[12];
  @FCheckOut := Entries[13];
  @FSelectSubproject := Entries[14];
  @FShutDown := Entries[15];
  @FTestExistenceOfSession := Entries[16];
  @FCorvid := Entries[17];
  @FGetFile := Entries[18];
  @FGetFileTest := Entries[19];
  Result := True;
end;

procedure TZEZirovoLibrary.Unload;
begin
  if FModule <> 0 then
    FreeLibrary(FModule);
  FModule := 0;
  FPath := '';
  ClearEntries;
end;

function TZEZirovoLibrary.Loaded: Boolean;
begin
  Result := FModule <> 0;
end;

procedure TZEZirovoLibrary.NeedLoaded;
begin
  if FModule = 0 then
    raise EZEZirovoNotLoaded.Create('ZEZirovo.dll is not loaded');
end;

{ Pointer(Host) is the interface pointer itself: the library gets the object
  the way a C++ caller would pass it, and no reference is counted. }

procedure TZEZirovoLibrary.CDelCreateDadorer(const Host: IIdeHost);
begin
  NeedLoaded;
  FCreateDadorer(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelOpenDadorer(const Host: IIdeHost; UseBinding: Integer);
begin
  NeedLoaded;
  FOpenDadorer(Pointer(Host), UseBinding);
end;

procedure TZEZirovoLibrary.CDelCloseDadorer;
begin
  NeedLoaded;
  FCloseDadorer;
end;

procedure TZEZirovoLibrary.CDelDadorerOpening(const Host: IIdeHost);
begin
  NeedLoaded;
  FDadorerOpening(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelDadorerOpened(const Host: IIdeHost);
begin
  NeedLoaded;
  FDadorerOpened(Pointer(Host));
end;

function TZEZirovoLibrary.CDelDadorerClosing(const Host: IIdeHost): Integer;
begin
  NeedLoaded;
  Result := FDadorerClosing(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelDadorerChange(const Host: IIdeHost);
begin
  NeedLoaded;
  FDadorerChange(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelFileOpening(const Host: IIdeHost);
begin
  NeedLoaded;
  FFileOpening(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelFileOpened(const Host: IIdeHost);
begin
  NeedLoaded;
  FFileOpened(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelFileClosing(const Host: IIdeHost);
begin
  NeedLoaded;
  FFileClosing(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelAddToDadorer(const Host: IIdeHost);
begin
  NeedLoaded;
  FAddToDadorer(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelRemovedFromDadorer(const Host: IIdeHost);
begin
  NeedLoaded;
  FRemovedFromDadorer(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelCheckIn(const Host: IIdeHost);
begin
  NeedLoaded;
  FCheckIn(Pointer(Host));
end;

function TZEZirovoLibrary.CDelCheckOut(const Host: IIdeHost): Integer;
begin
  NeedLoaded;
  Result := FCheckOut(Pointer(Host));
end;

procedure TZEZirovoLibrary.CDelSelectSubproject;
begin
  NeedLoaded;
  FSelectSubproject;
end;

procedure TZEZirovoLibrary.CDelShutDown;
begin
  NeedLoaded;
  FShutDown;
end;

function TZEZirovoLibrary.CDelTestExistenceOfSession: Integer;
begin
  NeedLoaded;
  Result := FTestExistenceOfSession;
end;

procedure TZEZirovoLibrary.CDelCorvid(const Host: IIdeHost);
begin
  NeedLoaded;
  FCorvid(Pointer(Host));
end;

function TZEZirovoLibrary.GetFile(Index: Integer): string;
var
  P: PAnsiChar;
begin
  NeedLoaded;
  P := FGetFile(Index);
  if P = nil then
    Result := ''
  else
    Result := string(P);
end;

function TZEZirovoLibrary.GetFileTest: string;
var
  P: PAnsiChar;
begin
  NeedLoaded;
  P := FGetFileTest;
  if P = nil then
    Result := ''
  else
    Result := string(P);
end;

end.
