library KeptLibrary;
{ Exports whose symbols come from spellings: a cdecl routine (its declaration's spelling), a
  register one (the spelling in the exports clause), one from a unit, and one given a name. }
{$mode objfpc}

uses
  KeptShapes;

function add_two(Value: LongInt): LongInt; cdecl;
begin
  Result := Value + 2;
end;

function TimesThree(Value: LongInt): LongInt;
begin
  Result := Value * 3;
end;

function Renamed(Value: LongInt): LongInt; cdecl;
begin
  Result := Value;
end;

exports
  add_two,
  TimesThree,
  UnitHelper,
  Renamed name 'renamed_by_name';

end.
