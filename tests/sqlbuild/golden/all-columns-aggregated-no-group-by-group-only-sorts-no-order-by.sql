SELECT 
  SUM (a.x)
FROM 
  t a