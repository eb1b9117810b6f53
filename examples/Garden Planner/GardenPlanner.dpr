program GardenPlanner;

{ Garden Planner: which plants go where, when to sow them, and what the
  beds gave back. The larger example for idehost: units and forms in nested
  folders, folder names with blanks and one with an accented letter. }

uses
  Forms,
  MainForm in 'MainForm.pas' {frmGarden},
  PlantTypes in 'Shared Code\PlantTypes.pas',
  GardenText in 'Shared Code\Text Helpers\GardenText.pas',
  PlantEditor in 'Forms\Plant Editor\PlantEditor.pas' {frmPlantEditor},
  ColourPicker in 'Forms\Plant Editor\Colour Dialogs\ColourPicker.pas' {dlgColour},
  SeasonView in 'Forms\Season View\SeasonView.pas' {frmSeason},
  HarvestLog in 'Récoltes\HarvestLog.pas' {frmHarvest};

{$R *.res}

begin
  Application.Initialize;
  Application.Title := 'Garden Planner';
  Application.CreateForm(TfrmGarden, frmGarden);
  Application.Run;
end.
