/*
 * These tests check FindKeptSpellings by printing its spans as "Name:K" strings and comparing them
 * with a table of small Pascal texts, then probe the scan's limits: every conditional branch is
 * read, nesting runs very deep, tokens are very long, and all three line endings occur. The last
 * two tests run TextRecaser over a word list to show that kept spellings come out unchanged while
 * other uses of the same names are re-cased. They also check that KeptCounts records only the kept
 * spans whose spelling re-casing would otherwise have changed.
 */
#include "recase/kept_spellings.h"
#include "casing/testing/word_lists_from.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "recase/recase_text.h"

namespace recase {
namespace {

// Indexes the letter string by the enumerator's value, so the letters must follow the order of
// KeptKind: kLinkName (0) gives 'L' and kRoutineName (6) gives 'R'. A new kind needs its letter
// inserted at the matching position.
char KindLetter(KeptKind kind) {
  constexpr char kLetters[] = "LMUTEPR";
  return kLetters[static_cast<int>(kind)];
}

// The kept identifiers of `text` as "Name:K Name:K ...", K being the kind's letter: L link name,
// M module name, U used unit, T type name, E enumeration element, P published, R routine name.
std::string Kept(std::string_view text) {
  // Spans are joined by single spaces in the order FindKeptSpellings returns them, and a text with
  // nothing kept gives the empty string that several cases expect. Each name is the exact byte
  // range of its span, so an &-name prints with its &, as in "&Type:T".
  std::string out;
  for (const KeptSpan& span : FindKeptSpellings(text)) {
    if (!out.empty()) out += ' ';
    out +=
        std::string(text.substr(span.begin, span.end - span.begin)) + ':' + KindLetter(span.kind);
  }
  return out;
}

// One table row: name is printed only when the row fails, and kept is the expected output of Kept
// for source.
struct Case {
  const char* name;
  const char* source;
  const char* kept;
};

// Each row's expected string lists every kept identifier in text order, one entry per occurrence.
// A dotted name yields one span per part, so "unit Net.Sockets" gives "Net:M Sockets:M". A name
// declared twice, such as a forward class and its full declaration, appears twice.
const Case kCases[] = {
    // Module headers and uses clauses.
    {"unit header, dotted, uses with in", R"(unit Net.Sockets;
interface
uses SysUtils, Classes in 'classes.pp', Fcl.Base;
implementation
uses typinfo;
end.)",
     "Net:M Sockets:M SysUtils:U Classes:U Fcl:U Base:U typinfo:U"},
    {"program header with parameters", "program Hello(input, output);\nbegin Hello := 1 end.",
     "Hello:M"},
    {"library header", "library MyLib;\nbegin end.", "MyLib:M"},

    // Names that give a symbol.
    {"cdecl external without a name: declaration kept, calls not",
     "procedure openlog(id: PChar); cdecl; external 'c';\nbegin openlog(nil) end.", "openlog:L"},
    {"external without library", "function pthread_self: PtrUInt; cdecl; external;",
     "pthread_self:L"},
    {"external with a name", "procedure OpenLog(id: PChar); cdecl; external 'c' name 'openlog';",
     ""},
    {"external name without library", "procedure OpenLog; external name 'openlog';", ""},
    {"external library given by a constant",
     "procedure crypt(k, s: PChar); cdecl; external libcrypt;\n"
     "procedure Crypt2; cdecl; external libcrypt name 'crypt';",
     "crypt:L"},
    {"external split over lines, a comment between",
     "function\n  GetPid\n  : LongInt;\n  cdecl; { from libc }\n  external\n  'c';", "GetPid:L"},
    {"public without a name: interface and implementation headers",
     R"(unit U;
interface
procedure DoIt;
implementation
procedure doit; public;
begin end;
procedure Other; public name 'other';
begin end;
end.)",
     "U:M DoIt:L doit:L"},
    {"[public] without alias; with alias",
     "procedure A; [public];\nbegin end;\nprocedure B; [public, alias: 'bee'];\nbegin end;", "A:L"},
    {"cdecl routine of a unit's interface, which a library may export",
     R"(unit U;
interface
function Callback(x: Integer): Integer; cdecl;
function Plain(x: Integer): Integer;
implementation
function callback(x: Integer): Integer; cdecl;
begin Result := plain(x) end;
function plain(x: Integer): Integer;
begin Result := x end;
end.)",
     "U:M Callback:L callback:L"},
    {"{$calling cdecl} makes interface routines C-like",
     "unit U;\n{$calling cdecl}\ninterface\nprocedure Hook;\nimplementation\n"
     "procedure hook;\nbegin end;\nend.",
     "U:M Hook:L hook:L"},
    {"cdecl in the implementation only is not exportable",
     "unit U;\ninterface\nimplementation\nprocedure Local; cdecl;\nbegin end;\nend.", "U:M"},
    {"exports: the clause and the routine's headers, not a named entry",
     R"(library L;
function Add_Two(a: LongInt): LongInt; cdecl; forward;
function add_two(a: LongInt): LongInt; cdecl;
begin Result := a + 2 end;
function Renamed: LongInt;
begin Result := 0 end;
exports
  ADD_two index 1,
  Renamed name 'given',
  Units.FromUnit;
begin end.)",
     "L:M Add_Two:L add_two:L ADD_two:L Units:L FromUnit:L"},
    {"variables: cvar external, public, export; with a name not", R"(var
  errno: LongInt; cvar; external;
  counter, total: LongInt; public;
  shared: LongInt; export;
  aliased: LongInt; cvar; external name 'environ';
  plain: LongInt;)",
     "errno:L counter:L total:L shared:L"},

    // Enumerations.
    {"enumeration elements in a type, a variable and a typed constant, not their uses",
     R"(type TColor = (clRed, clDarkGreen = 5, clBlue := 7);
var Mode: (mdRead, mdWrite);
const Start: (stCold, stWarm) = stCold;
begin Mode := mdRead end.)",
     "TColor:T clRed:E clDarkGreen:E clBlue:E mdRead:E mdWrite:E stCold:E stWarm:E"},
    {"set of an enumeration; an enumeration in a record field", R"(type
  TFlags = set of (fA, fB);
  TRec = packed record
    Kind: (rkOne, rkTwo);
    Count: Integer
  end;)",
     "TFlags:T fA:E fB:E TRec:T rkOne:E rkTwo:E"},
    {"an enumeration split over lines with comments",
     "type\n  TDay =\n  (\n    dMon, { first }\n    dTue // second\n  );", "TDay:T dMon:E dTue:E"},
    {"variant record parts and constant records are no enumerations", R"(type
  TVariant = record
    case Integer of
      0: (AsInt: Integer);
      1: (AsByte: Byte; case Boolean of True: (Flag: Byte));
  end;
  TTagged = record
    case Tag: (tgA, tgB) of
      tgA: (X: Integer);
  end;
const Origin: TPoint = (X: 0; Y: 0);)",
     "TVariant:T TTagged:T tgA:E tgB:E"},

    // Type names.
    {"forward class, generics in both dialects, &-names, nested and local types", R"(type
  TNode = class;
  generic TList<T> = class
  end;
  TMap<K, V> = class
  type
    TPair = record Key: K; end;
  end;
  &Type = Integer;
  TNode = class(TObject)
  end;
procedure Work;
type TLocal = (lA, lB);
  procedure Nested;
  type TInner = Byte;
  begin end;
begin end;)",
     "TNode:T TList:T TMap:T TPair:T &Type:T TNode:T TLocal:T lA:E lB:E TInner:T"},
    {"interfaces, procedural and pointer types, aliases", R"(type
  IShape = interface ['{01234567-89AB-CDEF-0123-456789ABCDEF}']
    procedure Draw;
    property Size: Integer read GetSize;
  end;
  TCallback = procedure(Sender: TObject) of object;
  PNode = ^TNode;
  TCount = type Integer;
  TIntList = specialize TFPGList<Integer>;)",
     "IShape:T TCallback:T PNode:T TCount:T TIntList:T"},

    // Published members.
    {"published section and the first section of a class with an ancestor", R"(type
  TPerson = class(TPersistent)
    FAge: Integer;
    procedure Changed(Sender: TObject);
  private
    FName: string;
    procedure SetName(const Value: string);
  published
    property Name: string read FName write SetName;
    property &Type: Integer read FAge;
    property Items[Index: Integer]: string read GetItem; default;
    property Age;
  public
    procedure Show;
  end;)",
     "TPerson:T FAge:P Changed:P Name:P &Type:P Items:P Age:P"},
    {"no ancestor, TObject or TInterfacedObject: the first section is public", R"(type
  TA = class
    Field: Integer;
  end;
  TB = class(TObject)
    Field: Integer;
  end;
  TC = class(TInterfacedObject, IShape)
    procedure Draw;
  published
    procedure Shown;
  end;)",
     "TA:T TB:T TC:T Shown:P"},
    {"{$M+} makes a first section published, {$M-} ends it", R"(type
  {$M+}
  TA = class
    Field: Integer;
  end;
  {$M-}
  TB = class
    Field: Integer;
  end;)",
     "TA:T Field:P TB:T"},
    {"objects, records and helpers have no published first section", R"(type
  TObj = object(TBase)
    Field: Integer;
  end;
  TRec = record
    Field: Integer;
    procedure Clear;
  end;
  THelper = class helper(TBaseHelper) for TStrings
    procedure Sort;
  end;
  TRecHelper = record helper for TPoint
    function Len: Double;
  end;
  TIntHelper = type helper for Integer
    function Twice: Integer;
  end;
  TForm1 = class(TForm)
    Button1: TButton;
  end;)",
     "TObj:T TRec:T THelper:T TRecHelper:T TIntHelper:T TForm1:T Button1:P"},
    {"published members split over lines; class var and consts are not", R"(type
  TThing = class(TComponent)
  published
    FLeft,
      FTop
      : Integer;
    class var Count: Integer;
    const Limit = 3;
    procedure
      Click;
    type TKind = (kA, kB);
  end;)",
     "TThing:T FLeft:P FTop:P Click:P TKind:T kA:E kB:E"},
    {"strict private and protected end a published section", R"(type
  TX = class(TBase)
    A: Integer;
  strict private
    B: Integer;
  protected
    C: Integer;
  published
    D: Integer;
  end;)",
     "TX:T A:P D:P"},

    // %CURRENTROUTINE%.
    {"%CURRENTROUTINE%: every routine header, not the calls", R"(unit U;
interface
type TShape = class procedure Draw; end;
procedure Report;
implementation
procedure TShape.draw;
  function Inner: string;
  begin Result := {$I %CURRENTROUTINE%} end;
begin report end;
procedure report;
begin WriteLn({$I %currentroutine%}) end;
end.)",
     "U:M TShape:T Draw:R Report:R draw:R Inner:R report:R"},
    {"routine headers are not kept without %CURRENTROUTINE%",
     "procedure Report;\nbegin WriteLn({$I %FILE%}) end;", ""},
    {"a name kept for two reasons gets the first kind", R"(type
  TForm1 = class(TForm)
  published
    procedure Click;
  end;
procedure Sync; cdecl; external;
procedure Log;
begin WriteLn({$I %CURRENTROUTINE%}) end;)",
     "TForm1:T Click:P Sync:L Log:R"},

    // Directives are read in statement parts too.
    {"{$M+} and {$M-} inside routine bodies and a unit's initialization", R"(unit U;
interface
implementation
procedure P;
begin
  if X then begin {$M+} end;
end;
type TA = class Field: Integer; end;
procedure Q;
begin
  case X of 1: try {$M-} finally end; end;
end;
type TB = class Field: Integer; end;
initialization
  {$typeinfo on}
finalization
end.
type TC = class Field: Integer; end;)",
     "U:M TA:T Field:P TB:T TC:T Field:P"},

    // Statements are not declarations.
    {"statements with comparisons, labels and case", R"(procedure P;
label Done;
var X: Integer;
begin
  case X of
    1: X := 2;
  end;
  if X = Y then goto Done;
  try X := (A = B) finally end;
Done:
end;
type TAfter = Integer;)",
     "TAfter:T"},
    {"asm blocks", "procedure P; assembler;\nasm\n  mov eax, TFoo\nend;\ntype TAfter = Byte;",
     "TAfter:T"},
    {"declarations after a unit's initialization with blocks and a finalization", R"(unit U;
interface
implementation
initialization
  if X then begin Y end;
  case Z of 1: W; end;
finalization
  try V finally end;
end.
type TAfter = (aA);
procedure Late; public;
begin end;)",
     "U:M TAfter:T aA:E Late:L"},
    {"bare statements (an include file), then declarations of every kind", R"(x := 1;
if a then b := (c = d) else Foo(e, f);
{$I %CURRENTROUTINE%}
generic function Gen<T>(a: T): T;
begin end;
Label1: x := x + 1;
class procedure TFoo.Bar;
begin end;
threadvar tv: Integer; public;
exports Gen;)",
     "Gen:L Bar:R tv:L Gen:L"},
    {"an unbalanced begin in a branch does not swallow what follows", R"(procedure P;
begin
  {$ifdef A} if X then begin {$else} begin {$endif}
  end;
end;
procedure Q; cdecl; external;
type TAfter = Byte;)",
     "Q:L TAfter:T"},
};

TEST(KeptSpellingsTest, DeclarationsRecognised) {
  for (const Case& c : kCases)
    EXPECT_EQ(Kept(c.source), c.kept) << c.name;
}

// Directives are not evaluated, so both headers under {$ifdef} and {$else} count as declarations.
TEST(KeptSpellingsTest, ConditionalBranchesAreAllRead) {
  // Both headers of a routine under {$ifdef} are declarations: both are kept.
  EXPECT_EQ(Kept("{$ifdef unix}\nprocedure Sync; cdecl; external 'c';\n{$else}\n"
                 "procedure Sync; stdcall; external 'kernel32';\n{$endif}"),
            "Sync:L Sync:L");
}

// A type nested 100000 records deep is skipped past instead of being followed, so its innermost
// enumeration (eA, eB) is not kept. The scan must still recover in time to read the declarations
// that follow.
TEST(KeptSpellingsTest, TypesNestedDeeperThanRealCodeAreSkippedNotFollowed) {
  std::string text = "type TDeep = ";
  for (int i = 0; i < 100000; ++i)
    text += "record A: ";
  text += "(eA, eB)";
  for (int i = 0; i < 100000; ++i)
    text += " end";
  // The enumeration inside a set type of a typed constant, which comes right after the skipped
  // type, must still be found: cA:E.
  text += ";\nconst C: set of (cA) = [];\n";
  // A run of 100000 unclosed parentheses on its own line must not stop the next line's type and
  // its element from being read: "TAfter:T aA:E".
  text.append(100000, '(');
  text += "\ntype TAfter = (aA);";
  EXPECT_EQ(Kept(text), "TDeep:T cA:E TAfter:T aA:E");
}

// A 100000-byte string literal and a 70000-byte identifier must each be treated as one token. The
// type name's span must cover all 70000 bytes, and the use of that name after begin is not kept.
TEST(KeptSpellingsTest, TokensLongerThanMostAreFoundWhole) {
  const std::string name(70000, 'N');
  const std::string text = "const S = '" + std::string(100000, 's') + "';\ntype " + name +
                           " = (eA);\nbegin " + name + " end.";
  // The string literal holds only 's' bytes, so the first occurrence of the name is its
  // declaration after "type ".
  const std::size_t at = text.find(name);
  // Compares whole KeptSpan values with the defaulted operator==, so begin, end and kind must all
  // match, not just the printed text.
  EXPECT_EQ(
      FindKeptSpellings(text),
      (std::vector<KeptSpan>{{at, at + name.size(), KeptKind::kTypeName},
                             {text.find("eA"), text.find("eA") + 2, KeptKind::kEnumElement}}));
}

// A declaration split by "\n", "\r\n" or "\r" must give the same spans. The later use of TColor in
// the var section is never kept.
TEST(KeptSpellingsTest, LineEndsOfEveryKindCountTheSame) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const std::string text =
        std::string("type") + end + "  TColor = (" + end + "clRed);" + end + "var C: TColor;";
    EXPECT_EQ(Kept(text), "TColor:T clRed:E") << int(end[1]);
  }
}

using Words = kase::testing::WordListsFrom;

TEST(KeptSpellingsTest, RecasingKeepsThemAndCountsWhatItKept) {
  // Only these words drive re-casing. Identifiers outside the list come out in capitals in the
  // expected text, so id becomes ID and pchar becomes PCHAR.
  Words words({"Color", "Red", "Green", "Open", "Log", "WriteLn"});
  RecaseSettings settings;
  settings.words = &words.lists;
  // The declared spellings demo, tcolor, clred, clgreen and openlog must survive unchanged. Their
  // later uses are re-cased, so tcolor becomes TColor in the var section and clred becomes CLRed
  // in the body.
  const std::string text =
      "program demo;\n"
      "type tcolor = (clred, clgreen);\n"
      "procedure openlog(id: pchar); cdecl; external 'c';\n"
      "var c: tcolor;\n"
      "begin c := clred; writeln(c); openlog(nil) end.\n";
  KeptCounts kept;
  TextRecaser recaser(settings);
  EXPECT_EQ(recaser.Recase(text, &kept),
            "program demo;\n"
            "type tcolor = (clred, clgreen);\n"
            "procedure openlog(ID: PCHAR); CDECL; EXTERNAL 'c';\n"
            "var C: TColor;\n"
            "begin C := CLRed; WriteLn(C); OpenLog(nil) end.\n");
  // Value-initialisation zeroes every kind, so the kinds never set below must read 0. The
  // enumeration count is 2, one each for clred and clgreen.
  KeptCounts expected{};
  expected[static_cast<int>(KeptKind::kLinkName)] = 1;
  expected[static_cast<int>(KeptKind::kModuleName)] = 1;
  expected[static_cast<int>(KeptKind::kTypeName)] = 1;
  expected[static_cast<int>(KeptKind::kEnumElement)] = 2;
  EXPECT_EQ(kept, expected);

  // The same lines through Changes.
  const std::vector<LineChange> changes = recaser.Changes(text);
  // Changes lists only the lines whose text differs. Here that is 3 of the 5 lines: the procedure,
  // var and begin lines. The program and type lines are unchanged because every identifier on them
  // is kept.
  ASSERT_EQ(changes.size(), 3u);
  // A change's text is the line without its line ending.
  EXPECT_EQ(changes[0].text, "procedure openlog(ID: PCHAR); CDECL; EXTERNAL 'c';");

  // --all: everything re-cased, nothing counted as kept.
  settings.keep_visible_spellings = false;
  TextRecaser all(settings);
  // kept still holds the counts from the first Recase, so the expected all-zero result shows that
  // Recase overwrites the counts rather than adding to them.
  EXPECT_EQ(all.Recase(text, &kept),
            "program DEMO;\n"
            "type TColor = (CLRed, CLGreen);\n"
            "procedure OpenLog(ID: PCHAR); CDECL; EXTERNAL 'c';\n"
            "var C: TColor;\n"
            "begin C := CLRed; WriteLn(C); OpenLog(nil) end.\n");
  EXPECT_EQ(kept, KeptCounts{});
}

// TCOLOR is kept as a type name, but re-casing would give TCOLOR anyway, so no kind is counted.
// Integer is not kept and becomes INTEGER.
TEST(KeptSpellingsTest, AlreadyRightSpellingsAreNotCountedAsKept) {
  Words words({"Red"});
  RecaseSettings settings;
  settings.words = &words.lists;
  KeptCounts kept;
  // TCOLOR is what re-casing gives anyway: nothing had to be kept.
  EXPECT_EQ(TextRecaser(settings).Recase("type TCOLOR = Integer;", &kept),
            "type TCOLOR = INTEGER;");
  EXPECT_EQ(kept, KeptCounts{});
}

}  // namespace
}  // namespace recase
