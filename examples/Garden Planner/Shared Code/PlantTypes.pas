unit PlantTypes;

{ The plants and beds of a garden, kept in memory. }

interface

uses
  Classes, SysUtils;

type
  TSowingMonth = 1..12;
  TSowingMonths = set of TSowingMonth;

  TPlant = class
  private
    FName: string;
    FSowing: TSowingMonths;
    FSpacingCm: Integer;
    FColour: Integer;
  public
    constructor Create(const AName: string; ASpacingCm: Integer);
    function SownIn(Month: TSowingMonth): Boolean;
    property Name: string read FName write FName;
    property Sowing: TSowingMonths read FSowing write FSowing;
    property SpacingCm: Integer read FSpacingCm write FSpacingCm;
    property Colour: Integer read FColour write FColour;
  end;

  TBed = class
  private
    FName: string;
    FLengthCm: Integer;
    FPlants: TList;
    function GetPlant(Index: Integer): TPlant;
    function GetCount: Integer;
  public
    constructor Create(const AName: string; ALengthCm: Integer);
    destructor Destroy; override;
    procedure Add(Plant: TPlant);
    function Room: Integer;
    property Name: string read FName;
    property Count: Integer read GetCount;
    property Plants[Index: Integer]: TPlant read GetPlant; default;
  end;

implementation

constructor TPlant.Create(const AName: string; ASpacingCm: Integer);
begin
  inherited Create;
  FName := AName;
  FSpacingCm := ASpacingCm;
  FSowing := [];
end;

function TPlant.SownIn(Month: TSowingMonth): Boolean;
begin
  Result := Month in FSowing;
end;

constructor TBed.Create(const AName: string; ALengthCm: Integer);
begin
  inherited Create;
  FName := AName;
  FLengthCm := ALengthCm;
  FPlants := TList.Create;
end;

destructor TBed.Destroy;
var
  I: Integer;
begin
  for I := 0 to FPlants.Count - 1 do
    TPlant(FPlants[I]).Free;
  FPlants.Free;
  inherited Destroy;
end;

procedure TBed.Add(Plant: TPlant);
begin
  if Plant.SpacingCm > Room then
    raise Exception.CreateFmt('No room for %s in %s', [Plant.Name, FName]);
  FPlants.Add(Plant);
end;

function TBed.Room: Integer;
var
  I: Integer;
begin
  Result := FLengthCm;
  for I := 0 to FPlants.Count - 1 do
    Dec(Result, TPlant(FPlants[I]).SpacingCm);
end;

function TBed.GetPlant(Index: Integer): TPlant;
begin
  Result := TPlant(FPlants[Index]);
end;

function TBed.GetCount: Integer;
begin
  Result := FPlants.Count;
end;

end.
