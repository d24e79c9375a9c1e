program KeptDemo;
{ Prints what a re-casing must not change: enumeration names, published properties through the
  JSON streamer, class and unit names, the current routine's name, and the results of C routines
  bound by their spelling (libc, libcrypt, libpthread) in real units of Free Pascal. }
{$mode objfpc}{$H+}

uses
  SysUtils, Classes, fpjson, fpjsonrtti, KeptShapes, unixcrypt, eventlog, pthreads;

type
  TLocalState = (lsIdle, lsBusy);

var
  State: TLocalState;
  Person: TPerson;
  Streamer: TJSONStreamer;
  Drawing: TDrawing;

begin
  State := lsBusy;
  WriteLn(State, ' ', ColorName(ckDarkGreen));
  Person := TPerson.Create;
  Person.FirstName := 'Ada';
  Person.Age := 36;
  Person.Kind := skSquare;
  Person.&Type := 'engineer';
  Streamer := TJSONStreamer.Create(nil);
  WriteLn(Streamer.ObjectToJSONString(Person));
  WriteLn(Person.ClassName, ' ', Person.UnitName, ' ', TPlainBox.ClassName, ' ',
    TEventLog.ClassName, ' ', TJSONObject.ClassName, ' ', JSONTypeName(jtNumber));
  Drawing := TDrawing.Create(nil);
  WriteLn(Drawing.MethodName(Drawing.MethodAddress('drawall')), ' ',
    Drawing.FieldAddress('helper') <> nil);
  WriteLn(CurrentName);
  WriteLn(ProcessIdKnown, ' ', CStringLength('four'), ' ', UnitHelper(41));
  WriteLn(crypt('secret', 'ab'));
  WriteLn(pthread_self <> 0);
  Drawing.Free;
  Streamer.Free;
  Person.Free;
end.
