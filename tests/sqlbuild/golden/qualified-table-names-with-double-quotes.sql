SELECT 
  o.x
FROM 
  "dbo".["orders"] o, 
  "cat"."dbo".["lines"] l