unit AboutBox;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, StdCtrls, ExtCtrls;

type
  TfrmAbout = class(TForm)
    imgIcon: TImage;
    lblProduct: TLabel;
    lblVersion: TLabel;
    lblNote: TLabel;
    bvlLine: TBevel;
    btnOK: TButton;
    procedure FormCreate(Sender: TObject);
  end;

implementation

{$R *.dfm}

procedure TfrmAbout.FormCreate(Sender: TObject);
begin
  imgIcon.Picture.Icon := Application.Icon;
  lblProduct.Caption := Application.Title;
end;

end.
