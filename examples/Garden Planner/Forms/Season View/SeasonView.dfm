object frmSeason: TfrmSeason
  Left = 250
  Top = 160
  BorderStyle = bsDialog
  Caption = 'Season'
  ClientHeight = 260
  ClientWidth = 240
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
  object lbMonths: TListBox
    Left = 12
    Top = 12
    Width = 216
    Height = 200
    ItemHeight = 13
    TabOrder = 0
  end
  object btnClose: TButton
    Left = 153
    Top = 224
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Close'
    ModalResult = 1
    TabOrder = 1
  end
end
