unit SeasonView;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, PlantTypes, GardenText;

type
  TfrmSeason = class(TForm)
    lbMonths: TListBox;
    btnClose: TButton;
  private
    procedure Refresh;
  public
    class procedure ShowSeason;
  end;

var
  frmSeason: TfrmSeason;

implementation

{$R *.dfm}

procedure TfrmSeason.Refresh;
var
  M: TSowingMonth;
begin
  lbMonths.Items.Clear;
  for M := Low(TSowingMonth) to High(TSowingMonth) do
    lbMonths.Items.Add(MonthName(M));
end;

class procedure TfrmSeason.ShowSeason;
begin
  with TfrmSeason.Create(Application) do
  try
    Refresh;
    ShowModal;
  finally
    Free;
  end;
end;

end.
