unit Statistics;

{ Counts for the status bar and the summary report. Not yet part of the
  project: the demo adds it, as a user would with Project > Add to Project. }

interface

uses
  Catalogue;

type
  TCatalogueCounts = record
    Total: Integer;
    PerState: array[TBookState] of Integer;
    Oldest: Integer;
    Newest: Integer;
  end;

function CountBooks(Books: TdmCatalogue): TCatalogueCounts;
function CountsText(const Counts: TCatalogueCounts): string;

implementation

uses
  SysUtils;

function CountBooks(Books: TdmCatalogue): TCatalogueCounts;
var
  I: Integer;
  S: TBookState;
begin
  Result.Total := Books.Count;
  for S := Low(TBookState) to High(TBookState) do
    Result.PerState[S] := 0;
  Result.Oldest := 0;
  Result.Newest := 0;
  for I := 0 to Books.Count - 1 do
  begin
    Inc(Result.PerState[Books[I].State]);
    if Books[I].Year > 0 then
    begin
      if (Result.Oldest = 0) or (Books[I].Year < Result.Oldest) then
        Result.Oldest := Books[I].Year;
      if Books[I].Year > Result.Newest then
        Result.Newest := Books[I].Year;
    end;
  end;
end;

function CountsText(const Counts: TCatalogueCounts): string;
begin
  Result := Format('%d books: %d owned, %d wanted, %d read',
    [Counts.Total, Counts.PerState[bsOwned], Counts.PerState[bsWanted],
     Counts.PerState[bsRead]]);
  if Counts.Oldest > 0 then
    Result := Result + Format(' (%d to %d)', [Counts.Oldest, Counts.Newest]);
end;

end.
