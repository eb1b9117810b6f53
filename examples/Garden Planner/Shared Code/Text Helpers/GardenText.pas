unit GardenText;

{ Texts for the garden's forms: month names and sowing ranges. }

interface

uses
  SysUtils, PlantTypes;

function MonthName(Month: TSowingMonth): string;
function SowingText(const Months: TSowingMonths): string;

implementation

const
  Names: array[TSowingMonth] of string = ('January', 'February', 'March',
    'April', 'May', 'June', 'July', 'August', 'September', 'October',
    'November', 'December');

function MonthName(Month: TSowingMonth): string;
begin
  Result := Names[Month];
end;

function SowingText(const Months: TSowingMonths): string;
var
  M, First: Integer;
begin
  Result := '';
  First := 0;
  for M := 1 to 13 do
    if (M <= 12) and (M in Months) then
    begin
      if First = 0 then
        First := M;
    end
    else if First <> 0 then
    begin
      if Result <> '' then
        Result := Result + ', ';
      if First = M - 1 then
        Result := Result + MonthName(First)
      else
        Result := Result + MonthName(First) + ' to ' + MonthName(M - 1);
      First := 0;
    end;
  if Result = '' then
    Result := 'never';
end;

end.
