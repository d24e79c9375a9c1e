PROGRAM hello;
BEGIN
  writeln('Hello, world');
END.
