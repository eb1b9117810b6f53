object dlgColour: TdlgColour
  Left = 250
  Top = 160
  BorderStyle = bsDialog
  Caption = 'Flower colour'
  ClientHeight = 190
  ClientWidth = 220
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
  object rgColour: TRadioGroup
    Left = 12
    Top = 8
    Width = 196
    Height = 136
    Caption = 'Colour'
    Items.Strings = (
      'Red'
      'Yellow'
      'White'
      'Blue'
      'Purple')
    TabOrder = 0
  end
  object btnOK: TButton
    Left = 52
    Top = 156
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 1
  end
  object btnCancel: TButton
    Left = 133
    Top = 156
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Cancel'
    ModalResult = 2
    TabOrder = 2
  end
end
