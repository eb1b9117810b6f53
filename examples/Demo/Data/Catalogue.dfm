object dmCatalogue: TdmCatalogue
  OldCreateOrder = False
  OnCreate = DataModuleCreate
  OnDestroy = DataModuleDestroy
  Left = 285
  Top = 161
  Height = 150
  Width = 215
  object dlgOpen: TOpenDialog
    DefaultExt = 'csv'
    Filter = 'Reading lists (*.csv)|*.csv|All files (*.*)|*.*'
    Options = [ofHideReadOnly, ofFileMustExist, ofEnableSizing]
    Title = 'Open reading list'
    Left = 24
    Top = 16
  end
  object dlgSave: TSaveDialog
    DefaultExt = 'csv'
    Filter = 'Reading lists (*.csv)|*.csv'
    Options = [ofOverwritePrompt, ofHideReadOnly, ofEnableSizing]
    Title = 'Save reading list'
    Left = 96
    Top = 16
  end
end
