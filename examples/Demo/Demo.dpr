program Demo;

{ Reading List: keeps the books you own, want or have read.
  Opened by idehost in the demo and the tests. }

uses
  Forms,
  MainForm in 'MainForm.pas' {frmMain},
  AboutBox in 'AboutBox.pas' {frmAbout},
  Catalogue in 'Data\Catalogue.pas' {dmCatalogue: TDataModule},
  BookEdit in 'Forms\BookEdit.pas' {frmBookEdit},
  (* plain routines, no form *)
  TextTools in 'Common\TextTools.pas';

{$R *.res}

begin
  Application.Initialize;
  Application.Title := 'Reading List';
  Application.CreateForm(TdmCatalogue, dmCatalogue);
  Application.CreateForm(TfrmMain, frmMain);
  Application.Run;
end.
