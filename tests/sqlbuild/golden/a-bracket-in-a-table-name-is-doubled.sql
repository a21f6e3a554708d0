SELECT 
  b.x
FROM 
  dbo.[a]]b] b