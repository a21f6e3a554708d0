SELECT 
  a.x, 
  b.x, 
  len(n), 
  SUM (a.s)
FROM 
  t a
GROUP BY 
  a.x, 
  c.[len(n)], 
  b.x
ORDER BY 
  c.[len(n)]