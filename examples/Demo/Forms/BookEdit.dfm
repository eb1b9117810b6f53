object frmBookEdit: TfrmBookEdit
  Left = 300
  Top = 200
  BorderStyle = bsDialog
  Caption = 'Book'
  ClientHeight = 218
  ClientWidth = 329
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
  object lblTitle: TLabel
    Left = 12
    Top = 16
    Width = 20
    Height = 13
    Caption = '&Title'
    FocusControl = edtTitle
  end
  object lblAuthor: TLabel
    Left = 12
    Top = 44
    Width = 31
    Height = 13
    Caption = 'A&uthor'
    FocusControl = edtAuthor
  end
  object lblYear: TLabel
    Left = 12
    Top = 72
    Width = 22
    Height = 13
    Caption = '&Year'
    FocusControl = edtYear
  end
  object edtTitle: TEdit
    Left = 64
    Top = 12
    Width = 253
    Height = 21
    TabOrder = 0
  end
  object edtAuthor: TEdit
    Left = 64
    Top = 40
    Width = 253
    Height = 21
    TabOrder = 1
  end
  object edtYear: TEdit
    Left = 64
    Top = 68
    Width = 57
    Height = 21
    MaxLength = 4
    TabOrder = 2
  end
  object rgState: TRadioGroup
    Left = 12
    Top = 100
    Width = 305
    Height = 69
    Caption = ' State '
    Columns = 3
    Items.Strings = (
      'Owned'
      'Wanted'
      'Read')
    TabOrder = 3
  end
  object btnOK: TButton
    Left = 160
    Top = 182
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    TabOrder = 4
    OnClick = btnOKClick
  end
  object btnCancel: TButton
    Left = 242
    Top = 182
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Cancel'
    ModalResult = 2
    TabOrder = 5
  end
end
