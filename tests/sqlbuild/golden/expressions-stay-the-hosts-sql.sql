SELECT 
  a.x + 1
FROM 
  t a
WHERE 
  len(a.y) > 3