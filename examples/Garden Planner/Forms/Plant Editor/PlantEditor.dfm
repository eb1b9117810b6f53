object frmPlantEditor: TfrmPlantEditor
  Left = 250
  Top = 160
  BorderStyle = bsDialog
  Caption = 'Plant'
  ClientHeight = 140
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
  object lblName: TLabel
    Left = 12
    Top = 16
    Width = 31
    Height = 13
    Caption = '&Name:'
    FocusControl = edtName
  end
  object edtName: TEdit
    Left = 80
    Top = 12
    Width = 208
    Height = 21
    TabOrder = 0
  end
  object lblSpacing: TLabel
    Left = 12
    Top = 48
    Width = 60
    Height = 13
    Caption = '&Spacing (cm):'
    FocusControl = edtSpacing
  end
  object edtSpacing: TEdit
    Left = 80
    Top = 44
    Width = 60
    Height = 21
    TabOrder = 1
  end
  object btnColour: TButton
    Left = 160
    Top = 42
    Width = 128
    Height = 25
    Caption = '&Colour...'
    TabOrder = 2
    OnClick = btnColourClick
  end
  object btnOK: TButton
    Left = 132
    Top = 104
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 3
  end
  object btnCancel: TButton
    Left = 213
    Top = 104
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Cancel'
    ModalResult = 2
    TabOrder = 4
  end
end
