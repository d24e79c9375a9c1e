unit KeptShapes;
{ Every kind of spelling the compiled program sees, declared in a unit whose file name is in
  mixed case, so that a uses clause finds it only in this spelling. }
{$mode objfpc}{$H+}

interface

uses
  Classes;

type
  TColorKind = (ckRed, ckDarkGreen, ckSkyBlue);
  TShapeKind = (skCircle, skSquare);

  TPerson = class(TPersistent)
  private
    FFirstName: string;
    FAge: Integer;
    FKind: TShapeKind;
    FType: string;
  published
    property FirstName: string read FFirstName write FFirstName;
    property Age: Integer read FAge write FAge;
    property Kind: TShapeKind read FKind write FKind;
    property &Type: string read FType write FType;
  end;

  { The first section of a TComponent is published. }
  TDrawing = class(TComponent)
    Helper: TComponent;
    procedure DrawAll(Sender: TObject);
  end;

  TPlainBox = class
  end;

function CurrentName: string;
function ColorName(Color: TColorKind): string;
function ProcessIdKnown: Boolean;
function CStringLength(Text: PChar): SizeInt;
{ A C-like routine a library can export: its symbol is this spelling. }
function UnitHelper(Value: LongInt): LongInt; cdecl;

implementation

uses
  TypInfo;

function getpid: LongInt; cdecl; external 'c';
function strlen(Text: PChar): SizeInt; cdecl; external 'c';

procedure TDrawing.DrawAll(Sender: TObject);
begin
end;

function CurrentName: string;
begin
  Result := {$I %CURRENTROUTINE%};
end;

function ColorName(Color: TColorKind): string;
begin
  WriteStr(Result, Color);
  Result := Result + '/' + GetEnumName(TypeInfo(TColorKind), Ord(Color)) + '/' +
    PTypeInfo(TypeInfo(TColorKind))^.Name;
end;

function ProcessIdKnown: Boolean;
begin
  Result := getpid > 0;
end;

function CStringLength(Text: PChar): SizeInt;
begin
  Result := strlen(Text);
end;

function UnitHelper(Value: LongInt): LongInt; cdecl;
begin
  Result := Value + 1;
end;

end.
