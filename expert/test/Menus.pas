{ Menus, for the tests only: the few members of the VCL's menu classes that
  the expert uses (TMainMenu.Items; TMenuItem's Caption, Name, Enabled,
  OnClick, Items, Count, Add, Insert, IndexOf, Click), so that the expert
  compiles with Free Pascal and runs inside the test IDE. Delphi builds the
  expert against its own Menus unit. }
unit Menus;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  SysUtils, Classes;

type
  TMenuItem = class(TComponent)
  private
    FCaption: string;
    FEnabled: Boolean;
    FOnClick: TNotifyEvent;
    FItems: TList;
    FParent: TMenuItem;
    function GetItem(Index: Integer): TMenuItem;
    function GetCount: Integer;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    procedure Add(Item: TMenuItem);
    procedure Insert(Index: Integer; Item: TMenuItem);
    procedure Remove(Item: TMenuItem);
    function IndexOf(Item: TMenuItem): Integer;
    { What the VCL does when the user picks the item (or opens a top-level
      menu): runs OnClick. }
    procedure Click; virtual;
    property Items[Index: Integer]: TMenuItem read GetItem; default;
    property Count: Integer read GetCount;
    property Parent: TMenuItem read FParent;
    property Caption: string read FCaption write FCaption;
    property Enabled: Boolean read FEnabled write FEnabled;
    property OnClick: TNotifyEvent read FOnClick write FOnClick;
  end;

  TMainMenu = class(TComponent)
  private
    FItems: TMenuItem;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    property Items: TMenuItem read FItems;
  end;

implementation

constructor TMenuItem.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FEnabled := True;
  FItems := TList.Create;
end;

destructor TMenuItem.Destroy;
begin
  if FParent <> nil then
    FParent.Remove(Self);
  while FItems.Count > 0 do
    TMenuItem(FItems[FItems.Count - 1]).Free;
  FItems.Free;
  inherited Destroy;
end;

function TMenuItem.GetItem(Index: Integer): TMenuItem;
begin
  Result := TMenuItem(FItems[Index]);
end;

function TMenuItem.GetCount: Integer;
begin
  Result := FItems.Count;
end;

procedure TMenuItem.Add(Item: TMenuItem);
begin
  Insert(FItems.Count, Item);
end;

procedure TMenuItem.Insert(Index: Integer; Item: TMenuItem);
begin
  if Item.FParent <> nil then
    raise Exception.Create('the menu item ' + Item.Caption + ' is already in a menu');
  FItems.Insert(Index, Item);
  Item.FParent := Self;
end;

procedure TMenuItem.Remove(Item: TMenuItem);
begin
  FItems.Remove(Item);
  Item.FParent := nil;
end;

function TMenuItem.IndexOf(Item: TMenuItem): Integer;
begin
  Result := FItems.IndexOf(Item);
end;

procedure TMenuItem.Click;
begin
  if Assigned(FOnClick) then
    FOnClick(Self);
end;

constructor TMainMenu.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FItems := TMenuItem.Create(nil);
end;

destructor TMainMenu.Destroy;
begin
  FItems.Free;
  inherited Destroy;
end;

end.
