unit MainForm;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, PlantTypes;

type
  TfrmGarden = class(TForm)
    lbBeds: TListBox;
    btnPlants: TButton;
    btnSeason: TButton;
    btnHarvest: TButton;
    procedure FormCreate(Sender: TObject);
    procedure btnPlantsClick(Sender: TObject);
    procedure btnSeasonClick(Sender: TObject);
    procedure btnHarvestClick(Sender: TObject);
  private
    procedure Refresh;
  public
  end;

var
  frmGarden: TfrmGarden;

implementation

{$R *.dfm}

uses
  PlantEditor, SeasonView, HarvestLog;

procedure TfrmGarden.FormCreate(Sender: TObject);
begin
  Refresh;
end;

procedure TfrmGarden.Refresh;
begin
  lbBeds.Items.Clear;
  lbBeds.Items.Add('North bed');
  lbBeds.Items.Add('South bed');
  lbBeds.Items.Add('Herb spiral');
end;

procedure TfrmGarden.btnPlantsClick(Sender: TObject);
begin
  TfrmPlantEditor.Execute(nil);
end;

procedure TfrmGarden.btnSeasonClick(Sender: TObject);
begin
  TfrmSeason.ShowSeason;
end;

procedure TfrmGarden.btnHarvestClick(Sender: TObject);
begin
  TfrmHarvest.ShowLog;
end;

end.
