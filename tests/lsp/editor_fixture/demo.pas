PROGRAM demo;
{ blockcount is counted here }
VAR blockCount: integer;
BEGIN
  blockcount := sizeof(maxint); writeln('ä𝄞 blockcount', blockcount);
  INC(BLOCKCOUNT)
END.
