object frmHarvest: TfrmHarvest
  Left = 250
  Top = 160
  BorderStyle = bsDialog
  Caption = 'Récoltes'
  ClientHeight = 240
  ClientWidth = 300
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poOwnerFormCenter
  PixelsPerInch = 96
  TextHeight = 13
  object lvHarvest: TListBox
    Left = 12
    Top = 12
    Width = 276
    Height = 176
    ItemHeight = 13
    TabOrder = 0
  end
  object edtWeight: TEdit
    Left = 12
    Top = 204
    Width = 100
    Height = 21
    TabOrder = 1
  end
  object btnAdd: TButton
    Left = 120
    Top = 202
    Width = 75
    Height = 25
    Caption = '&Add'
    TabOrder = 2
    OnClick = btnAddClick
  end
  object btnClose: TButton
    Left = 213
    Top = 202
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Close'
    ModalResult = 1
    TabOrder = 3
  end
end
