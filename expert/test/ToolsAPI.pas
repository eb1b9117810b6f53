{ ToolsAPI, for the tests only: the part of the Delphi IDE's Open Tools
  interfaces that the Corvid expert uses, declared with the names and
  signatures of the IDE's published Open Tools documentation so that the
  expert compiles with Free Pascal and runs inside the test IDE
  (test/TestIde.dpr). Each interface holds only the methods the expert
  calls or implements; the GUIDs are this file's own (code that asks with
  Supports gets whichever the unit it was compiled against declares).
  Delphi builds the expert against the IDE's own unit (designide). }
unit ToolsAPI;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows, SysUtils, Classes, Menus;

type
  TOTAFileNotification = (ofnFileOpening, ofnFileOpened, ofnFileClosing,
    ofnDefaultDesktopLoad, ofnDefaultDesktopSave, ofnProjectDesktopLoad,
    ofnProjectDesktopSave, ofnPackageInstalled, ofnPackageUninstalled);

  TWizardStateE = (wsEnabled, wsChecked);
  TWizardState = set of TWizardStateE;

  IOTAProject = interface;

  IOTANotifier = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A01}']
    procedure AfterSave;
    procedure BeforeSave;
    procedure Destroyed;
    procedure Modified;
  end;

  IOTAWizard = interface(IOTANotifier)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A02}']
    function GetIDString: string;
    function GetName: string;
    function GetState: TWizardState;
    procedure Execute;
  end;

  IOTAIDENotifier = interface(IOTANotifier)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A03}']
    procedure FileNotification(NotifyCode: TOTAFileNotification;
      const FileName: string; var Cancel: Boolean);
    procedure BeforeCompile(const Project: IOTAProject; var Cancel: Boolean);
    procedure AfterCompile(Succeeded: Boolean);
  end;

  IOTAModuleNotifier = interface(IOTANotifier)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A04}']
    function CheckOverwrite: Boolean;
    procedure ModuleRenamed(const NewName: string);
  end;

  IOTAEditor = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A05}']
    function GetFileName: string;
    function GetModified: Boolean;
    property FileName: string read GetFileName;
    property Modified: Boolean read GetModified;
  end;

  IOTAModule = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A06}']
    function AddNotifier(const ANotifier: IOTAModuleNotifier): Integer;
    procedure RemoveNotifier(Index: Integer);
    function GetFileName: string;
    function GetModuleFileCount: Integer;
    function GetModuleFileEditor(Index: Integer): IOTAEditor;
    procedure Refresh(ForceRefresh: Boolean);
    property FileName: string read GetFileName;
    property ModuleFileCount: Integer read GetModuleFileCount;
    property ModuleFileEditors[Index: Integer]: IOTAEditor read GetModuleFileEditor;
  end;

  IOTAModuleInfo = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A07}']
    function GetName: string;
    function GetFileName: string;
    function GetFormName: string;
    property Name: string read GetName;
    property FileName: string read GetFileName;
    property FormName: string read GetFormName;
  end;

  IOTAProject = interface(IOTAModule)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A08}']
    function GetModuleCount: Integer;
    function GetModule(Index: Integer): IOTAModuleInfo;
  end;

  IOTAProjectGroup = interface(IOTAModule)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A09}']
    function GetActiveProject: IOTAProject;
    property ActiveProject: IOTAProject read GetActiveProject;
  end;

  IOTAModuleServices = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A0A}']
    function GetModuleCount: Integer;
    function GetModule(Index: Integer): IOTAModule;
    function FindModule(const FileName: string): IOTAModule;
    property ModuleCount: Integer read GetModuleCount;
    property Modules[Index: Integer]: IOTAModule read GetModule;
  end;

  IOTAServices = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A0B}']
    function AddNotifier(const Notifier: IOTAIDENotifier): Integer;
    procedure RemoveNotifier(Index: Integer);
    function GetParentHandle: HWND;
  end;

  INTAServices = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A0C}']
    function GetMainMenu: TMainMenu;
    property MainMenu: TMainMenu read GetMainMenu;
  end;

  IBorlandIDEServices = interface(IUnknown)
    ['{6E3C2A10-4B7D-4C1E-9A51-0D7E2F3B9A0D}']
  end;

  { The documented base for notifiers: the four IOTANotifier methods, doing
    nothing. }
  TNotifierObject = class(TInterfacedObject)
  public
    procedure AfterSave;
    procedure BeforeSave;
    procedure Destroyed;
    procedure Modified;
  end;

var
  { Set by the IDE (here: by the test IDE) before any package registers. }
  BorlandIDEServices: IBorlandIDEServices;

procedure RegisterPackageWizard(const Wizard: IOTAWizard);

{ The test IDE's side of the wizard registry: the wizards registered so far,
  and their release as the IDE does when it unloads the package. }
function StandInWizardCount: Integer;
procedure StandInReleaseWizards;

implementation

var
  Wizards: IInterfaceList;

procedure TNotifierObject.AfterSave;
begin
end;

procedure TNotifierObject.BeforeSave;
begin
end;

procedure TNotifierObject.Destroyed;
begin
end;

procedure TNotifierObject.Modified;
begin
end;

procedure RegisterPackageWizard(const Wizard: IOTAWizard);
begin
  if Wizards = nil then
    Wizards := TInterfaceList.Create;
  Wizards.Add(Wizard);
end;

function StandInWizardCount: Integer;
begin
  if Wizards = nil then
    Result := 0
  else
    Result := Wizards.Count;
end;

procedure StandInReleaseWizards;
var
  I: Integer;
begin
  if Wizards = nil then
    Exit;
  for I := Wizards.Count - 1 downto 0 do
    (Wizards[I] as IOTAWizard).Destroyed;
  Wizards.Clear;
  Wizards := nil;
end;

end.
