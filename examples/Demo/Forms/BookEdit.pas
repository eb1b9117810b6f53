unit BookEdit;

interface

uses
  Windows, SysUtils, Classes, Graphics, Controls, Forms, Dialogs, StdCtrls,
  ExtCtrls, Catalogue;

type
  TfrmBookEdit = class(TForm)
    lblTitle: TLabel;
    lblAuthor: TLabel;
    lblYear: TLabel;
    edtTitle: TEdit;
    edtAuthor: TEdit;
    edtYear: TEdit;
    rgState: TRadioGroup;
    btnOK: TButton;
    btnCancel: TButton;
    procedure btnOKClick(Sender: TObject);
  public
    class function Execute(Book: TBook; const ACaption: string): Boolean;
  end;

implementation

uses
  TextTools;

{$R *.dfm}

class function TfrmBookEdit.Execute(Book: TBook; const ACaption: string): Boolean;
var
  Form: TfrmBookEdit;
begin
  Form := TfrmBookEdit.Create(Application);
  try
    Form.Caption := ACaption;
    Form.edtTitle.Text := Book.Title;
    Form.edtAuthor.Text := Book.Author;
    Form.edtYear.Text := YearText(Book.Year);
    Form.rgState.ItemIndex := Ord(Book.State);
    Result := Form.ShowModal = mrOk;
    if Result then
    begin
      Book.Title := Trim(Form.edtTitle.Text);
      Book.Author := Trim(Form.edtAuthor.Text);
      Book.Year := StrToIntDef(Form.edtYear.Text, 0);
      Book.State := TBookState(Form.rgState.ItemIndex);
    end;
  finally
    Form.Free;
  end;
end;

procedure TfrmBookEdit.btnOKClick(Sender: TObject);
var
  Year: Integer;
begin
  if Trim(edtTitle.Text) = '' then
  begin
    edtTitle.SetFocus;
    MessageDlg('A book needs a title.', mtWarning, [mbOK], 0);
    Exit;
  end;
  if (Trim(edtYear.Text) <> '') and
    (not TryStrToInt(Trim(edtYear.Text), Year) or (Year < 1450) or (Year > 2100)) then
  begin
    edtYear.SetFocus;
    MessageDlg('The year is a number from 1450 to 2100, or nothing.', mtWarning, [mbOK], 0);
    Exit;
  end;
  ModalResult := mrOk;
end;

end.
