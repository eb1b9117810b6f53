unit PlantEditor;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, PlantTypes;

type
  TfrmPlantEditor = class(TForm)
    lblName: TLabel;
    edtName: TEdit;
    lblSpacing: TLabel;
    edtSpacing: TEdit;
    btnColour: TButton;
    btnOK: TButton;
    btnCancel: TButton;
    procedure btnColourClick(Sender: TObject);
  private
    procedure Refresh;
  public
    class function Execute(Plant: TPlant): Boolean;
  end;

var
  frmPlantEditor: TfrmPlantEditor;

implementation

{$R *.dfm}

uses
  ColourPicker;

class function TfrmPlantEditor.Execute(Plant: TPlant): Boolean;
begin
  with TfrmPlantEditor.Create(Application) do
  try
    if Plant <> nil then
    begin
      edtName.Text := Plant.Name;
      edtSpacing.Text := IntToStr(Plant.SpacingCm);
    end;
    Refresh;
    Result := ShowModal = mrOk;
    if Result and (Plant <> nil) then
    begin
      Plant.Name := Trim(edtName.Text);
      Plant.SpacingCm := StrToIntDef(edtSpacing.Text, Plant.SpacingCm);
    end;
  finally
    Free;
  end;
end;

procedure TfrmPlantEditor.Refresh;
begin
  btnOK.Enabled := Trim(edtName.Text) <> '';
end;

procedure TfrmPlantEditor.btnColourClick(Sender: TObject);
var
  C: TColor;
begin
  C := Color;
  if TdlgColour.Pick(C) then
    Color := C;
end;

end.
