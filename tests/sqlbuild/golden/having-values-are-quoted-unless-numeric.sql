SELECT 
  SUM (a.x)
FROM 
  t a
HAVING 
  SUM (a.x) = 'x); DELETE t; --' AND 
  SUM (a.x) LIKE 4%