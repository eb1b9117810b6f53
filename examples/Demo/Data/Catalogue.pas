unit Catalogue;

{ The books of the reading list and their file. }

interface

uses
  SysUtils, Classes, Contnrs, Dialogs;

type
  TBookState = (bsOwned, bsWanted, bsRead);

  TBook = class
  public
    Title: string;
    Author: string;
    Year: Integer;
    State: TBookState;
    procedure Assign(Source: TBook);
  end;

  TdmCatalogue = class(TDataModule)
    dlgOpen: TOpenDialog;
    dlgSave: TSaveDialog;
    procedure DataModuleCreate(Sender: TObject);
    procedure DataModuleDestroy(Sender: TObject);
  private
    FBooks: TObjectList;
    FFileName: string;
    FModified: Boolean;
    function GetBook(Index: Integer): TBook;
    function GetCount: Integer;
  public
    function Add(Book: TBook): Integer;
    procedure Delete(Index: Integer);
    procedure Changed;
    procedure Sort;
    procedure LoadFromFile(const FileName: string);
    procedure SaveToFile(const FileName: string);
    property Books[Index: Integer]: TBook read GetBook; default;
    property Count: Integer read GetCount;
    property FileName: string read FFileName;
    property Modified: Boolean read FModified;
  end;

const
  StateNames: array[TBookState] of string = ('owned', 'wanted', 'read');

var
  dmCatalogue: TdmCatalogue;

implementation

uses
  TextTools;

{$R *.dfm}

procedure TBook.Assign(Source: TBook);
begin
  Title := Source.Title;
  Author := Source.Author;
  Year := Source.Year;
  State := Source.State;
end;

procedure TdmCatalogue.DataModuleCreate(Sender: TObject);
begin
  FBooks := TObjectList.Create(True);
end;

procedure TdmCatalogue.DataModuleDestroy(Sender: TObject);
begin
  FBooks.Free;
end;

function TdmCatalogue.GetBook(Index: Integer): TBook;
begin
  Result := TBook(FBooks[Index]);
end;

function TdmCatalogue.GetCount: Integer;
begin
  Result := FBooks.Count;
end;

function TdmCatalogue.Add(Book: TBook): Integer;
begin
  Result := FBooks.Add(Book);
  Changed;
end;

procedure TdmCatalogue.Delete(Index: Integer);
begin
  FBooks.Delete(Index);
  Changed;
end;

procedure TdmCatalogue.Changed;
begin
  FModified := True;
end;

function CompareBooks(Item1, Item2: Pointer): Integer;
begin
  Result := CompareStr(SortKey(TBook(Item1).Title), SortKey(TBook(Item2).Title));
end;

procedure TdmCatalogue.Sort;
begin
  FBooks.Sort(CompareBooks);
end;

procedure TdmCatalogue.LoadFromFile(const FileName: string);
var
  Lines, Fields: TStringList;
  I: Integer;
  Book: TBook;
  S: TBookState;
begin
  Lines := TStringList.Create;
  Fields := TStringList.Create;
  try
    Lines.LoadFromFile(FileName);
    FBooks.Clear;
    for I := 0 to Lines.Count - 1 do
    begin
      if Trim(Lines[I]) = '' then
        Continue;
      SplitFields(Lines[I], Fields);
      if Fields.Count < 4 then
        raise EConvertError.CreateFmt('%s, line %d: four fields expected', [FileName, I + 1]);
      Book := TBook.Create;
      Book.Title := Fields[0];
      Book.Author := Fields[1];
      Book.Year := StrToIntDef(Fields[2], 0);
      Book.State := bsOwned;
      for S := Low(TBookState) to High(TBookState) do
        if SameText(Fields[3], StateNames[S]) then
          Book.State := S;
      FBooks.Add(Book);
    end;
    FFileName := FileName;
    FModified := False;
  finally
    Fields.Free;
    Lines.Free;
  end;
end;

procedure TdmCatalogue.SaveToFile(const FileName: string);
var
  Lines: TStringList;
  I: Integer;
begin
  Lines := TStringList.Create;
  try
    for I := 0 to Count - 1 do
      with Books[I] do
        Lines.Add(QuoteField(Title) + ',' + QuoteField(Author) + ',' +
          YearText(Year) + ',' + StateNames[State]);
    Lines.SaveToFile(FileName);
    FFileName := FileName;
    FModified := False;
  finally
    Lines.Free;
  end;
end;

end.
