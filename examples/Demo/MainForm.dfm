object frmMain: TfrmMain
  Left = 240
  Top = 130
  Width = 560
  Height = 380
  Caption = 'Reading List'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Menu = mnuMain
  OldCreateOrder = False
  Position = poScreenCenter
  OnCloseQuery = FormCloseQuery
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object pnlButtons: TPanel
    Left = 0
    Top = 0
    Width = 552
    Height = 37
    Align = alTop
    BevelOuter = bvNone
    TabOrder = 0
    object btnAdd: TButton
      Left = 8
      Top = 6
      Width = 75
      Height = 25
      Caption = '&Add...'
      TabOrder = 0
      OnClick = btnAddClick
    end
    object btnEdit: TButton
      Left = 88
      Top = 6
      Width = 75
      Height = 25
      Caption = '&Edit...'
      Enabled = False
      TabOrder = 1
      OnClick = btnEditClick
    end
    object btnDelete: TButton
      Left = 168
      Top = 6
      Width = 75
      Height = 25
      Caption = '&Delete'
      Enabled = False
      TabOrder = 2
      OnClick = btnDeleteClick
    end
  end
  object lvBooks: TListView
    Left = 0
    Top = 37
    Width = 552
    Height = 278
    Align = alClient
    Columns = <
      item
        Caption = 'Title'
        Width = 220
      end
      item
        Caption = 'Author'
        Width = 160
      end
      item
        Caption = 'Year'
        Width = 50
      end
      item
        Caption = 'State'
        Width = 70
      end>
    HideSelection = False
    ReadOnly = True
    RowSelect = True
    TabOrder = 1
    ViewStyle = vsReport
    OnDblClick = lvBooksDblClick
  end
  object sbStatus: TStatusBar
    Left = 0
    Top = 315
    Width = 552
    Height = 19
    Panels = <>
    SimplePanel = True
  end
  object mnuMain: TMainMenu
    Left = 264
    Top = 4
    object mnuFile: TMenuItem
      Caption = '&File'
      object mnuOpen: TMenuItem
        Caption = '&Open...'
        ShortCut = 16463
        OnClick = mnuOpenClick
      end
      object mnuSave: TMenuItem
        Caption = '&Save'
        ShortCut = 16467
        OnClick = mnuSaveClick
      end
      object mnuSep1: TMenuItem
        Caption = '-'
      end
      object mnuExit: TMenuItem
        Caption = 'E&xit'
        OnClick = mnuExitClick
      end
    end
    object mnuHelp: TMenuItem
      Caption = '&Help'
      object mnuAbout: TMenuItem
        Caption = '&About...'
        OnClick = mnuAboutClick
      end
    end
  end
end
