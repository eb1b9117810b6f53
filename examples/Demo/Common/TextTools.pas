unit TextTools;

{ Small text routines shared by the forms and the catalogue. }

interface

uses
  Classes;

function SortKey(const Title: string): string;
function QuoteField(const S: string): string;
procedure SplitFields(const Line: string; Fields: TStrings);
function YearText(Year: Integer): string;

implementation

uses
  SysUtils;

const
  Articles: array[0..2] of string = ('THE ', 'AN ', 'A ');

{ 'The Hobbit' sorts under H, as in a library catalogue. }
function SortKey(const Title: string): string;
var
  I: Integer;
begin
  Result := UpperCase(Trim(Title));
  for I := Low(Articles) to High(Articles) do
    if Copy(Result, 1, Length(Articles[I])) = Articles[I] then
    begin
      Delete(Result, 1, Length(Articles[I]));
      Break;
    end;
end;

function QuoteField(const S: string): string;
begin
  Result := AnsiQuotedStr(S, '"');
end;

{ One line of the catalogue file: fields separated by commas, a field in
  double quotes may hold commas and doubled quotes. }
procedure SplitFields(const Line: string; Fields: TStrings);
var
  I: Integer;
  Field: string;
  InQuotes: Boolean;
begin
  Fields.Clear;
  Field := '';
  InQuotes := False;
  I := 1;
  while I <= Length(Line) do
  begin
    if InQuotes then
    begin
      if Line[I] = '"' then
      begin
        if (I < Length(Line)) and (Line[I + 1] = '"') then
        begin
          Field := Field + '"';
          Inc(I);
        end
        else
          InQuotes := False;
      end
      else
        Field := Field + Line[I];
    end
    else if Line[I] = '"' then
      InQuotes := True
    else if Line[I] = ',' then
    begin
      Fields.Add(Field);
      Field := '';
    end
    else
      Field := Field + Line[I];
    Inc(I);
  end;
  Fields.Add(Field);
end;

function YearText(Year: Integer): string;
begin
  if Year <= 0 then
    Result := ''
  else
    Result := IntToStr(Year);
end;

end.
