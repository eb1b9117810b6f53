unit HarvestLog;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, PlantTypes;

type
  TfrmHarvest = class(TForm)
    lvHarvest: TListBox;
    edtWeight: TEdit;
    btnAdd: TButton;
    btnClose: TButton;
    procedure btnAddClick(Sender: TObject);
  private
    procedure Refresh;
  public
    class procedure ShowLog;
  end;

var
  frmHarvest: TfrmHarvest;

implementation

{$R *.dfm}

{ What the beds gave back, in grams (the log's title is French: Récoltes). }

procedure TfrmHarvest.Refresh;
begin
  btnAdd.Enabled := StrToIntDef(edtWeight.Text, 0) > 0;
end;

procedure TfrmHarvest.btnAddClick(Sender: TObject);
begin
  lvHarvest.Items.Add(FormatDateTime('dd.mm.yyyy', Date) + '  ' +
    edtWeight.Text + ' g');
  edtWeight.Text := '';
  Refresh;
end;

class procedure TfrmHarvest.ShowLog;
begin
  with TfrmHarvest.Create(Application) do
  try
    Refresh;
    ShowModal;
  finally
    Free;
  end;
end;

end.
