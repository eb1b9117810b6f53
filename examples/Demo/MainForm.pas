unit MainForm;

interface

uses
  Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms, Dialogs,
  ComCtrls, StdCtrls, ExtCtrls, Menus;

type
  TfrmMain = class(TForm)
    mnuMain: TMainMenu;
    mnuFile: TMenuItem;
    mnuOpen: TMenuItem;
    mnuSave: TMenuItem;
    mnuSep1: TMenuItem;
    mnuExit: TMenuItem;
    mnuHelp: TMenuItem;
    mnuAbout: TMenuItem;
    pnlButtons: TPanel;
    btnAdd: TButton;
    btnEdit: TButton;
    btnDelete: TButton;
    lvBooks: TListView;
    sbStatus: TStatusBar;
    procedure FormShow(Sender: TObject);
    procedure FormCloseQuery(Sender: TObject; var CanClose: Boolean);
    procedure mnuOpenClick(Sender: TObject);
    procedure mnuSaveClick(Sender: TObject);
    procedure mnuExitClick(Sender: TObject);
    procedure mnuAboutClick(Sender: TObject);
    procedure btnAddClick(Sender: TObject);
    procedure btnEditClick(Sender: TObject);
    procedure btnDeleteClick(Sender: TObject);
    procedure lvBooksDblClick(Sender: TObject);
  private
    procedure ShowBooks;
  end;

var
  frmMain: TfrmMain;

implementation

uses
  Catalogue, BookEdit, AboutBox, TextTools;

{$R *.dfm}

procedure TfrmMain.ShowBooks;
var
  I: Integer;
  Item: TListItem;
begin
  dmCatalogue.Sort;
  lvBooks.Items.BeginUpdate;
  try
    lvBooks.Items.Clear;
    for I := 0 to dmCatalogue.Count - 1 do
    begin
      Item := lvBooks.Items.Add;
      Item.Caption := dmCatalogue[I].Title;
      Item.SubItems.Add(dmCatalogue[I].Author);
      Item.SubItems.Add(YearText(dmCatalogue[I].Year));
      Item.SubItems.Add(StateNames[dmCatalogue[I].State]);
      Item.Data := dmCatalogue[I];
    end;
  finally
    lvBooks.Items.EndUpdate;
  end;
  btnEdit.Enabled := dmCatalogue.Count > 0;
  btnDelete.Enabled := dmCatalogue.Count > 0;
  sbStatus.SimpleText := Format('%d books', [dmCatalogue.Count]);
end;

procedure TfrmMain.FormShow(Sender: TObject);
begin
  ShowBooks;
end;

procedure TfrmMain.FormCloseQuery(Sender: TObject; var CanClose: Boolean);
begin
  if dmCatalogue.Modified then
    case MessageDlg('Save the changes to the reading list?', mtConfirmation,
      [mbYes, mbNo, mbCancel], 0) of
      mrYes: mnuSaveClick(Sender);
      mrCancel: CanClose := False;
    end;
end;

procedure TfrmMain.mnuOpenClick(Sender: TObject);
begin
  if dmCatalogue.dlgOpen.Execute then
  begin
    dmCatalogue.LoadFromFile(dmCatalogue.dlgOpen.FileName);
    Caption := 'Reading List - ' + ExtractFileName(dmCatalogue.FileName);
    ShowBooks;
  end;
end;

procedure TfrmMain.mnuSaveClick(Sender: TObject);
begin
  if dmCatalogue.FileName <> '' then
    dmCatalogue.SaveToFile(dmCatalogue.FileName)
  else if dmCatalogue.dlgSave.Execute then
  begin
    dmCatalogue.SaveToFile(dmCatalogue.dlgSave.FileName);
    Caption := 'Reading List - ' + ExtractFileName(dmCatalogue.FileName);
  end;
end;

procedure TfrmMain.mnuExitClick(Sender: TObject);
begin
  Close;
end;

procedure TfrmMain.mnuAboutClick(Sender: TObject);
begin
  with TfrmAbout.Create(Self) do
  try
    ShowModal;
  finally
    Free;
  end;
end;

procedure TfrmMain.btnAddClick(Sender: TObject);
var
  Book: TBook;
begin
  Book := TBook.Create;
  if TfrmBookEdit.Execute(Book, 'New book') then
  begin
    dmCatalogue.Add(Book);
    ShowBooks;
  end
  else
    Book.Free;
end;

procedure TfrmMain.btnEditClick(Sender: TObject);
begin
  if lvBooks.Selected = nil then
    Exit;
  if TfrmBookEdit.Execute(TBook(lvBooks.Selected.Data), 'Edit book') then
  begin
    dmCatalogue.Changed;
    ShowBooks;
  end;
end;

procedure TfrmMain.btnDeleteClick(Sender: TObject);
begin
  if lvBooks.Selected = nil then
    Exit;
  if MessageDlg(Format('Delete "%s"?', [lvBooks.Selected.Caption]),
    mtConfirmation, [mbYes, mbNo], 0) = mrYes then
  begin
    dmCatalogue.Delete(lvBooks.Selected.Index);
    ShowBooks;
  end;
end;

procedure TfrmMain.lvBooksDblClick(Sender: TObject);
begin
  btnEditClick(Sender);
end;

end.
