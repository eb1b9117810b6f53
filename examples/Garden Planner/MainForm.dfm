object frmGarden: TfrmGarden
  Left = 250
  Top = 160
  BorderStyle = bsDialog
  Caption = 'Garden Planner'
  ClientHeight = 220
  ClientWidth = 360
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
  OnCreate = FormCreate
  object lbBeds: TListBox
    Left = 12
    Top = 12
    Width = 240
    Height = 196
    ItemHeight = 13
    TabOrder = 0
  end
  object btnPlants: TButton
    Left = 264
    Top = 12
    Width = 85
    Height = 25
    Caption = '&Plants...'
    TabOrder = 1
    OnClick = btnPlantsClick
  end
  object btnSeason: TButton
    Left = 264
    Top = 44
    Width = 85
    Height = 25
    Caption = '&Season...'
    TabOrder = 2
    OnClick = btnSeasonClick
  end
  object btnHarvest: TButton
    Left = 264
    Top = 76
    Width = 85
    Height = 25
    Caption = '&Harvest...'
    TabOrder = 3
    OnClick = btnHarvestClick
  end
end
