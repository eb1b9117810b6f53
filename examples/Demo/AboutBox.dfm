object frmAbout: TfrmAbout
  Left = 320
  Top = 220
  BorderStyle = bsDialog
  Caption = 'About Reading List'
  ClientHeight = 150
  ClientWidth = 289
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poOwnerFormCenter
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object imgIcon: TImage
    Left = 12
    Top = 12
    Width = 32
    Height = 32
  end
  object lblProduct: TLabel
    Left = 60
    Top = 14
    Width = 73
    Height = 13
    Caption = 'Reading List'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object lblVersion: TLabel
    Left = 60
    Top = 32
    Width = 53
    Height = 13
    Caption = 'Version 1.0'
  end
  object lblNote: TLabel
    Left = 60
    Top = 56
    Width = 209
    Height = 26
    Caption = 'The example project of the Corvid integration for Delphi.'
    WordWrap = True
  end
  object bvlLine: TBevel
    Left = 12
    Top = 100
    Width = 265
    Height = 2
    Shape = bsTopLine
  end
  object btnOK: TButton
    Left = 107
    Top = 114
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 0
  end
end
