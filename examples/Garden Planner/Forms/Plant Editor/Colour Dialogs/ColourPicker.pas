unit ColourPicker;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, PlantTypes;

type
  TdlgColour = class(TForm)
    rgColour: TRadioGroup;
    btnOK: TButton;
    btnCancel: TButton;
  private
    procedure Refresh;
  public
    class function Pick(var Colour: TColor): Boolean;
  end;

var
  dlgColour: TdlgColour;

implementation

{$R *.dfm}

const
  Colours: array[0..4] of TColor = (clRed, clYellow, clWhite, clBlue, clPurple);

procedure TdlgColour.Refresh;
begin
  if rgColour.ItemIndex < 0 then
    rgColour.ItemIndex := 0;
end;

class function TdlgColour.Pick(var Colour: TColor): Boolean;
var
  I: Integer;
begin
  with TdlgColour.Create(Application) do
  try
    for I := Low(Colours) to High(Colours) do
      if Colours[I] = Colour then
        rgColour.ItemIndex := I;
    Refresh;
    Result := ShowModal = mrOk;
    if Result then
      Colour := Colours[rgColour.ItemIndex];
  finally
    Free;
  end;
end;

end.
